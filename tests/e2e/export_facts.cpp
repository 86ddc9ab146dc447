/*
 * Reduces a PDF to a set of facts that can be compared and printed. read_export_facts fills one
 * ExportFacts from three sources: qpdf's JSON for the structure, pdfimages for the images and
 * pdftotext for the text. QpdfObjects follows the references within the JSON, and references to
 * pages are turned into page numbers, so that differently numbered objects do not count as a
 * difference. If the JSON cannot be parsed, the structural facts keep their defaults.
 */
#include "e2e/export_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "common/json_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {

namespace {

// qpdf's JSON (version 2): objects under "obj:N G R", each a "value" or a "stream" with its
// "dict"; references written "N G R"; strings "u:" text.
class QpdfObjects {
  public:
    explicit QpdfObjects(const Json& objects) : m_objects(objects) {}

    // The dictionary or value `item` stands for: the object it refers to, or itself.
    [[nodiscard]] Json resolved(const Json& item) const {
        // Follows one reference only: values inside the result may be references again, and the
        // caller resolves those in turn.
        if (!item.is_string()) return item;
        const std::string text = item.get<std::string>();
        // The length test comes first because size() - 2 would wrap around for very short text and
        // compare would throw. "12 0 R" passes and is looked up as "obj:12 0 R".
        if (text.size() < 3 || text.compare(text.size() - 2, 2, " R") != 0) return item;
        const auto found = m_objects.find("obj:" + text);
        // A reference to an object that is not listed gives null, which is why callers check for
        // an array or object before reading on.
        if (found == m_objects.end()) return Json();
        if (found->contains("value")) return (*found)["value"];
        if (found->contains("stream")) return (*found)["stream"]["dict"];
        return Json();
    }

    [[nodiscard]] Json trailer() const {
        const auto found = m_objects.find("trailer");
        return found == m_objects.end() ? Json() : (*found)["value"];
    }

  private:
    // A copy, so lookups do not depend on the lifetime of the JSON passed in.
    Json m_objects;
};

// Names such as "/Link" stay as they are, "u:Title" becomes "Title", and anything that is no
// string is given as JSON, so true becomes "true".
std::string text_of(const Json& value) {
    if (!value.is_string()) return value.dump();
    std::string text = value.get<std::string>();
    if (text.rfind("u:", 0) == 0) text.erase(0, 2);
    return text;
}

// Reading by words treats line ends and form feeds like blanks, so the layout of lines and pages
// does not enter the comparison: "a \n b" gives "a b".
std::string collapsed(const std::string& text) {
    std::string out;
    std::istringstream words(text);
    for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

// Each item counts itself and everything below it: one bookmark with two children gives 3.
int count_outlines(const Json& items) {
    int count = 0;
    for (const Json& item : items) {
        count += 1 + (item.contains("kids") ? count_outlines(item["kids"]) : 0);
    }
    return count;
}

std::string page_size(const QpdfObjects& objects, const Json& page) {
    const Json box = objects.resolved(page.value("/MediaBox", Json()));
    if (!box.is_array() || box.size() != 4) return "";
    const auto side = [&](int low, int high) {
        // The difference of two corners, as a box need not start at 0: [0 0 595.3 841.9] gives
        // "595x842".
        return std::to_string(std::lround(box[high].get<double>() - box[low].get<double>()));
    };
    return side(0, 2) + "x" + side(1, 3);
}

// A link to a file by its absolute address names the folder the document was converted in,
// which differs between the fronts: only the file's name is kept.
std::string shown_target(const std::string& uri) {
    if (uri.rfind("file://", 0) != 0) return uri;
    return "file:.../" + uri.substr(uri.rfind('/') + 1);
}

void read_annotations(const QpdfObjects& objects, const Json& page, ExportFacts& facts) {
    // The array and each of its entries may be references, so both are resolved. A page without
    // /Annots falls back to an empty array.
    for (const Json& reference : objects.resolved(page.value("/Annots", Json::array()))) {
        const Json annotation = objects.resolved(reference);
        facts.annotations.push_back(text_of(annotation.value("/Subtype", Json(""))));
        const Json action = objects.resolved(annotation.value("/A", Json()));
        // Only annotations with a /URI action add a target, so link_targets can be shorter than
        // annotations.
        if (action.is_object() && action.contains("/URI")) {
            facts.link_targets.push_back(shown_target(text_of(action["/URI"])));
        }
    }
}

std::string open_action(const QpdfObjects& objects, const Json& catalog,
                        const std::vector<std::string>& page_objects) {
    const Json action = objects.resolved(catalog.value("/OpenAction", Json()));
    // Only a destination written as an array is shown; an action dictionary gives "".
    if (!action.is_array() || action.empty()) return "";
    std::string shown;
    for (const Json& item : action) {
        std::string part = item.is_null() ? "null" : text_of(item);
        // A reference to a page becomes its number. With pages "5 0 R" and "8 0 R", the array ["8
        // 0 R", "/XYZ", null, null, 1.5] gives "2 /XYZ null null 1.5".
        const auto page = std::find(page_objects.begin(), page_objects.end(), part);
        if (page != page_objects.end()) part = std::to_string(page - page_objects.begin() + 1);
        shown += (shown.empty() ? "" : " ") + part;
    }
    return shown;
}

void read_catalog(const QpdfObjects& objects, const Json& catalog,
                  const std::vector<std::string>& page_objects, ExportFacts& facts) {
    facts.named_destinations = catalog.contains("/Dests");
    facts.page_mode = text_of(catalog.value("/PageMode", Json("")));
    facts.page_layout = text_of(catalog.value("/PageLayout", Json("")));
    facts.open_action = open_action(objects, catalog, page_objects);
    const Json preferences = objects.resolved(catalog.value("/ViewerPreferences", Json()));
    if (preferences.is_object()) {
        for (const auto& [key, value] : preferences.items()) {
            facts.viewer_preferences.push_back(key + "=" + text_of(value));
        }
    }
    // The order of keys in a dictionary has no meaning, so it must not decide whether two files
    // compare equal.
    std::sort(facts.viewer_preferences.begin(), facts.viewer_preferences.end());
}

void read_objects(const fs::path& pdf, ExportFacts& facts) {
    const RunResult r = run({"qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages",
                             "--json-key=outlines", "--json-key=acroform", pdf.string()});
    // The last argument turns exceptions off: unreadable output gives a discarded value, caught on
    // the next line.
    const Json json = Json::parse(r.out, nullptr, false);
    if (json.is_discarded() || !json.contains("qpdf")) return;
    // In version 2 the "qpdf" key holds an array of two entries, first a header about the file,
    // then the objects.
    const QpdfObjects objects(json["qpdf"][1]);
    std::vector<std::string> page_objects;
    // Kept in page order, since open_action takes the position plus one as the page number.
    for (const Json& page : json["pages"]) page_objects.push_back(page["object"]);
    facts.pages = static_cast<int>(page_objects.size());
    for (const std::string& reference : page_objects) {
        const Json page = objects.resolved(Json(reference));
        if (facts.first_page_size.empty()) facts.first_page_size = page_size(objects, page);
        read_annotations(objects, page, facts);
        if (page.contains("/Trans")) ++facts.transitions;
    }
    facts.outline_items = count_outlines(json.value("outlines", Json::array()));
    for (const Json& field : json["acroform"].value("fields", Json::array())) {
        facts.fields.push_back(field.value("fullname", ""));
    }
    read_catalog(objects, objects.resolved(objects.trailer().value("/Root", Json())), page_objects,
                 facts);
}

// pdfimages' size column: "2224B", "20.8K", "1.2M".
long stream_bytes(const std::string& size) {
    // strtod stops at the unit letter: "20.8K" gives 20.8 * 1024 = 21299.2, rounded to 21299. The
    // printed size is itself rounded, so the result is approximate. Empty text gives 0.
    const double number = std::strtod(size.c_str(), nullptr);
    const char unit = size.empty() ? 'B' : size.back();
    return std::lround(number * (unit == 'K' ? 1024.0 : unit == 'M' ? 1048576.0 : 1.0));
}

void read_images(const fs::path& pdf, ExportFacts& facts) {
    const std::vector<std::string> lines = lines_of(run({"pdfimages", "-list", pdf.string()}).out);
    // The first two lines are the column titles and the rule below them.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::istringstream columns(lines[i]);
        std::vector<std::string> column;
        for (std::string word; columns >> word;) column.push_back(word);
        // The highest index read below is 14, the size column; a shorter line is passed over.
        if (column.size() < 15) continue;
        facts.image_encodings.push_back(column[8]);
        facts.image_resolutions.push_back(std::stoi(column[12]));
        if (column[8] == "jpeg") facts.jpeg_bytes += stream_bytes(column[14]);
    }
}

// The list that equality rests on: a new field of ExportFacts is ignored in comparisons until it
// is added here. The tuple holds references, so it must not outlive `f`.
auto tied(const ExportFacts& f) {
    return std::tie(f.pages, f.first_page_size, f.outline_items, f.named_destinations,
                    f.annotations, f.link_targets, f.fields, f.page_mode, f.page_layout,
                    f.open_action, f.viewer_preferences, f.transitions, f.image_encodings,
                    f.image_resolutions, f.jpeg_bytes, f.text);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

}  // namespace

bool ExportFacts::operator==(const ExportFacts& other) const { return tied(*this) == tied(other); }

// The three steps write to separate fields and do not depend on each other's order.
ExportFacts read_export_facts(const fs::path& pdf) {
    ExportFacts facts;
    read_objects(pdf, facts);
    read_images(pdf, facts);
    facts.text = collapsed(run({"pdftotext", pdf.string(), "-"}).out);
    return facts;
}

std::string shown(const ExportFacts& f) {
    std::string resolutions;
    // Each number brings its own leading blank, so the list follows directly after " ppi" below.
    for (int ppi : f.image_resolutions) resolutions += " " + std::to_string(ppi);
    return "pages " + std::to_string(f.pages) + ", first " + f.first_page_size + "\noutline " +
           std::to_string(f.outline_items) + ", named destinations " +
           (f.named_destinations ? "yes" : "no") + "\nannotations " + joined(f.annotations) +
           "\nlinks " + joined(f.link_targets) + "\nfields " + joined(f.fields) + "\npage mode " +
           f.page_mode + ", layout " + f.page_layout + ", open action " + f.open_action +
           "\nviewer " + joined(f.viewer_preferences) + "\ntransitions " +
           std::to_string(f.transitions) + "\nimages " + joined(f.image_encodings) + " ppi" +
           resolutions + "\ntext " + f.text + "\n";
}

std::vector<std::string> page_texts(const fs::path& pdf) {
    std::vector<std::string> texts;
    // pdftotext ends each page with a form feed.
    std::string page;
    // The loop's range binds to a member of the temporary result, which keeps the whole result
    // alive until the loop ends.
    for (char c : run({"pdftotext", pdf.string(), "-"}).out) {
        if (c == '\f') {
            // A page without text still adds an empty string, so entry i stays page i + 1.
            // "a\fb\f" gives "a" and "b".
            texts.push_back(collapsed(page));
            page.clear();
        } else {
            page += c;
        }
    }
    return texts;
}

}  // namespace pravel::test
