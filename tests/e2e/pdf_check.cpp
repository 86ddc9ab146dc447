#include "e2e/pdf_check.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "support/test_support.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace pravel::test {

namespace {

// qpdf's JSON (version 2) names objects "obj:N G R" and writes references as "N G R".
bool is_reference(const std::string& value) {
    return value.size() > 2 && value.compare(value.size() - 2, 2, " R") == 0 &&
           value.find_first_not_of("0123456789 R") == std::string::npos;
}

const pt::ptree* child(const pt::ptree& tree, const std::string& key) {
    const auto found = tree.find(key);
    return found == tree.not_found() ? nullptr : &found->second;
}

// The second element of qpdf's "qpdf" array, which holds the objects asked for.
pt::ptree qpdf_objects(const fs::path& pdf, const std::vector<std::string>& objects,
                       pt::ptree* encrypt = nullptr) {
    std::vector<std::string> argv = {"qpdf", "--json", "--json-key=qpdf"};
    if (encrypt != nullptr) argv.push_back("--json-key=encrypt");
    for (const std::string& object : objects) argv.push_back("--json-object=" + object);
    argv.push_back(pdf.string());
    const RunResult r = run(argv);
    pt::ptree root;
    std::istringstream json(r.out);
    try {
        pt::read_json(json, root);
    } catch (const pt::json_parser_error&) {
        return {};
    }
    if (encrypt != nullptr) {
        if (const pt::ptree* e = child(root, "encrypt")) *encrypt = *e;
    }
    const pt::ptree* qpdf = child(root, "qpdf");
    if (qpdf == nullptr || qpdf->size() < 2) return {};
    return std::next(qpdf->begin())->second;
}

// The dictionary of an object: the value itself, or a stream's dictionary.
std::optional<pt::ptree> object_dictionary(const fs::path& pdf, const std::string& reference) {
    const pt::ptree objects = qpdf_objects(pdf, {reference});
    const pt::ptree* object = child(objects, "obj:" + reference);
    if (object == nullptr) return std::nullopt;
    if (const pt::ptree* value = child(*object, "value")) return *value;
    if (const pt::ptree* stream = child(*object, "stream")) {
        if (const pt::ptree* dict = child(*stream, "dict")) return *dict;
    }
    return std::nullopt;
}

// A dictionary entry, following a reference when the entry is one.
std::optional<pt::ptree> resolved(const fs::path& pdf, const pt::ptree& dictionary,
                                  const std::string& key) {
    const pt::ptree* value = child(dictionary, key);
    if (value == nullptr) return std::nullopt;
    if (value->empty() && is_reference(value->data())) {
        return object_dictionary(pdf, value->data());
    }
    return *value;
}

// qpdf writes text strings as "u:text" and binary ones as "b:hex".
std::string string_value(const std::string& json) {
    return json.size() >= 2 && json[1] == ':' ? json.substr(2) : json;
}

bool has_embedded_icc_profile(const fs::path& pdf, const std::string& reference) {
    // An ICC profile has its signature "acsp" at byte 36.
    const RunResult r =
        run({"qpdf", "--show-object=" + reference, "--filtered-stream-data", pdf.string()});
    return r.status == 0 && r.out.size() > 40 && r.out.compare(36, 4, "acsp") == 0;
}

// The text of an XMP property, written as an element or as an attribute.
std::string xmp_value(const std::string& meta, const std::string& property) {
    const std::string element = "<" + property + ">";
    auto at = meta.find(element);
    if (at != std::string::npos) {
        const auto begin = at + element.size();
        return meta.substr(begin, meta.find('<', begin) - begin);
    }
    const std::string attribute = property + "=\"";
    at = meta.find(attribute);
    if (at != std::string::npos) {
        const auto begin = at + attribute.size();
        return meta.substr(begin, meta.find('"', begin) - begin);
    }
    return "";
}

std::string xmp_title(const std::string& meta) {
    const auto title = meta.find("<dc:title>");
    if (title == std::string::npos) return "";
    const auto item = meta.find("<rdf:li", title);
    const auto begin = meta.find('>', item);
    if (item == std::string::npos || begin == std::string::npos) return "";
    return meta.substr(begin + 1, meta.find('<', begin) - begin - 1);
}

// pdffonts prints a name, a type of one or two words, an encoding, then emb, sub, uni and the
// object number and generation; counting from the right finds emb whatever the name's length.
std::vector<std::string> unembedded_fonts(const fs::path& pdf) {
    std::vector<std::string> missing;
    const std::vector<std::string> lines = lines_of(run({"pdffonts", pdf.string()}).out);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        if (words.size() < 6) continue;
        // A Type 3 font is drawn by procedures inside the file: nothing to embed.
        const bool type3 = lines[i].find(" Type 3 ") != std::string::npos;
        if (words[words.size() - 5] != "yes" && !type3) missing.push_back(words[0]);
    }
    return missing;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

PdfFacts read_pdf_facts(const fs::path& pdf) {
    PdfFacts facts;
    {
        std::ifstream in(pdf, std::ios::binary);
        std::string head(8, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        if (in && head.compare(0, 5, "%PDF-") == 0) facts.header_version = head.substr(5, 3);
    }
    const RunResult check = run({"qpdf", "--check", pdf.string()});
    facts.readable = check.status == 0;
    if (!facts.readable) facts.check_report = check.out + check.err;

    pt::ptree encrypt;
    const pt::ptree objects = qpdf_objects(pdf, {"trailer"}, &encrypt);
    facts.encrypted = encrypt.get<std::string>("encrypted", "true") != "false";
    pt::ptree trailer;
    if (const pt::ptree* t = child(objects, "trailer")) {
        if (const pt::ptree* value = child(*t, "value")) trailer = *value;
    }
    if (const pt::ptree* id = child(trailer, "/ID"); id != nullptr && id->size() == 2) {
        facts.has_document_id = true;
        for (const auto& part : *id) {
            if (string_value(part.second.data()).empty()) facts.has_document_id = false;
        }
    }

    const std::string meta = run({"pdfinfo", "-meta", pdf.string()}).out;
    facts.pdfa_part = xmp_value(meta, "pdfaid:part");
    facts.pdfa_conformance = xmp_value(meta, "pdfaid:conformance");
    facts.pdfua_part = xmp_value(meta, "pdfuaid:part");
    facts.xmp_title = xmp_title(meta);

    if (const auto catalog = resolved(pdf, trailer, "/Root")) {
        facts.has_structure_tree = resolved(pdf, *catalog, "/StructTreeRoot").has_value();
        if (const auto mark = resolved(pdf, *catalog, "/MarkInfo")) {
            facts.marked = mark->get<std::string>("/Marked", "") == "true";
        }
        if (const pt::ptree* lang = child(*catalog, "/Lang")) {
            facts.language = string_value(lang->data());
        }
        if (const auto viewer = resolved(pdf, *catalog, "/ViewerPreferences")) {
            facts.displays_document_title =
                viewer->get<std::string>("/DisplayDocTitle", "") == "true";
        }
        if (const auto intents = resolved(pdf, *catalog, "/OutputIntents")) {
            for (const auto& entry : *intents) {
                std::optional<pt::ptree> intent = entry.second;
                if (entry.second.empty() && is_reference(entry.second.data())) {
                    intent = object_dictionary(pdf, entry.second.data());
                }
                if (!intent) continue;
                const std::string profile = intent->get<std::string>("/DestOutputProfile", "");
                if (is_reference(profile) && has_embedded_icc_profile(pdf, profile)) {
                    facts.output_intents_with_icc.push_back(intent->get<std::string>("/S", ""));
                }
            }
        }
    }
    facts.unembedded_fonts = unembedded_fonts(pdf);
    return facts;
}

std::vector<std::string> shortfalls(const PdfFacts& facts, Level level) {
    struct Requirement {
        const char* highest_version;
        const char* pdfa_part;  // "" for none
        const char* pdfa_conformance;
        const char* pdfua_part;
    };
    const Requirement requirement = [level]() -> Requirement {
        switch (level) {
            case Level::pdfa1:
                return {"1.4", "1", "", ""};
            case Level::pdfa2b:
                return {"1.7", "2", "B", ""};
            case Level::pdfa3b:
                return {"1.7", "3", "B", ""};
            case Level::pdfua1:
                return {"1.7", "", "", "1"};
            case Level::pdfa2b_ua1:
                return {"1.7", "2", "B", "1"};
        }
        return {};
    }();
    const bool pdfa = *requirement.pdfa_part != '\0';
    const bool accessible = *requirement.pdfua_part != '\0';

    std::vector<std::string> missing;
    // Versions here are "1.x", so text order is number order.
    if (facts.header_version.size() != 3 || facts.header_version < "1.0" ||
        facts.header_version > requirement.highest_version) {
        missing.push_back("header version " + quoted(facts.header_version) + " is not 1.0 to " +
                          requirement.highest_version);
    }
    if (facts.pdfa_part != requirement.pdfa_part) {
        missing.push_back("pdfaid:part " + quoted(facts.pdfa_part) + ", not " +
                          quoted(requirement.pdfa_part));
    }
    if (level == Level::pdfa1) {
        if (facts.pdfa_conformance != "A" && facts.pdfa_conformance != "B") {
            missing.push_back("pdfaid:conformance " + quoted(facts.pdfa_conformance) +
                              ", not 'A' or 'B'");
        }
    } else if (facts.pdfa_conformance != requirement.pdfa_conformance) {
        missing.push_back("pdfaid:conformance " + quoted(facts.pdfa_conformance) + ", not " +
                          quoted(requirement.pdfa_conformance));
    }
    if (facts.pdfua_part != requirement.pdfua_part) {
        missing.push_back("pdfuaid:part " + quoted(facts.pdfua_part) + ", not " +
                          quoted(requirement.pdfua_part));
    }
    if (pdfa &&
        std::find(facts.output_intents_with_icc.begin(), facts.output_intents_with_icc.end(),
                  "/GTS_PDFA1") == facts.output_intents_with_icc.end()) {
        missing.push_back("no output intent GTS_PDFA1 with an embedded ICC profile");
    }
    for (const std::string& font : facts.unembedded_fonts) {
        missing.push_back("font " + font + " not embedded");
    }
    if (facts.encrypted) missing.push_back("encrypted");
    if (!facts.has_document_id) missing.push_back("no document ID in the trailer");
    if (!facts.readable) missing.push_back("qpdf --check: " + facts.check_report);
    if (accessible || facts.pdfa_conformance == "A") {
        if (!facts.has_structure_tree) missing.push_back("no structure tree");
        if (!facts.marked) missing.push_back("not marked as tagged");
    }
    if (accessible) {
        if (facts.language.empty()) missing.push_back("no document language");
        if (facts.xmp_title.empty()) missing.push_back("no dc:title");
        if (!facts.displays_document_title) missing.push_back("the viewer shows no title");
    }
    return missing;
}

std::string level_shortfalls(const fs::path& pdf, Level level) {
    std::string text;
    for (const std::string& line : shortfalls(read_pdf_facts(pdf), level)) text += line + "\n";
    return text;
}

}  // namespace pravel::test
