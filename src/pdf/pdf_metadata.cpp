/*
 * Keeps a PDF's metadata alike in its Info dictionary and its XMP packet. The table kFields ties a
 * PdfMetadata member to its Info key, XMP property and kind, and checking, writing and reading all
 * loop over it. A write moves custom keys with standard names into their fields, fills a new
 * packet's gaps from Info, checks the whole and only then changes both sides. Reading prefers Info
 * and falls back on XMP. Dates that differ are settled through the same write, with Info's value
 * winning.
 */
#include "pdf/pdf_metadata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>

#include "pdf/xmp_editor.h"
#include "verify/date_forms.h"
#include "verify/info_agreement.h"
#include "verify/xmp_packet.h"

namespace pravel {

namespace {

using Moment = DateFields;

// ISO 8601 with a space before the time, and exiftool's form with colons in the date
// ("2024:05:01 10:20:30+02:00"), are the XMP form written differently.
std::string as_xmp_form(std::string text) {
    // In "2024:05:01 10:20:30" the date's colons stand at 4 and 7 and the space at 10. The length
    // tests keep these reads inside the text, and "2024-05-01 10:20" has only its space changed.
    if (text.size() >= 10 && text[4] == ':' && text[7] == ':') text[4] = text[7] = '-';
    if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
    return text;
}

// A date in any of the forms PdfMetadata takes; its zone, when it names one, within a day.
std::optional<Moment> parse_date(const std::string& text) {
    const std::optional<Moment> moment =
        text.rfind("D:", 0) == 0 ? pdf_date_fields(text) : xmp_date_fields(as_xmp_form(text));
    // An offset of 24:00 gives 1440 minutes and is refused; 23:59 gives 1439 and passes. This also
    // keeps the hours that format_date() prints to two digits.
    if (!moment || (moment->zone_minutes && std::abs(*moment->zone_minutes) >= 1440)) {
        return std::nullopt;
    }
    return moment;
}

// The Info dictionary gets pdf, the XMP packet xmp, and the answer of read_metadata() exif.
enum class DateForm { pdf, xmp, exif };

std::string format_date(const Moment& m, DateForm form) {
    const char* pattern = form == DateForm::pdf   ? "D:%04d%02d%02d%02d%02d%02d"
                          : form == DateForm::xmp ? "%04d-%02d-%02dT%02d:%02d:%02d"
                                                  : "%04d:%02d:%02d %02d:%02d:%02d";
    char text[64];
    std::snprintf(text, sizeof text, pattern, m.year, m.month, m.day, m.hour, m.minute, m.second);
    // Copied out before the buffer is used again for the zone.
    std::string date = text;
    // A date that names no zone stays without one; none is assumed.
    if (!m.zone_minutes) return date;
    // An offset of zero is written "Z" in the PDF and XMP forms, but "+00:00" in the exif form.
    if (*m.zone_minutes == 0 && form != DateForm::exif) return date + "Z";
    // The sign is printed apart from the digits, since dividing a negative offset would leave a
    // minus on the minutes too. For -330, 330 / 60 is 5 and 330 % 60 is 30, giving "-05'30'" in
    // the PDF form and "-05:30" in the others.
    const int magnitude = std::abs(*m.zone_minutes);
    std::snprintf(text, sizeof text, form == DateForm::pdf ? "%c%02d'%02d'" : "%c%02d:%02d",
                  *m.zone_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return date + text;
}

// Decides how a value is checked and stored: text goes in as it is, a date is parsed and written
// in each side's form, and a name becomes a PDF name such as /True in Info.
enum class Kind { text, date, name };

// One field of the document information and where each side keeps it.
struct Field {
    // A pointer to the member, so that one loop can read or set any field of a PdfMetadata.
    std::optional<std::string> PdfMetadata::*member;
    const char* info_key;  // without the slash
    const char* read_key;  // in the metadata/read answer
    XmpName xmp;
    XmpForm form;
    Kind kind;
};

// A row added here is checked, written and read with no other change, unless its kind needs a rule
// of its own. The info_key and read_key differ for the creation date alone, which is CreationDate
// in Info and CreateDate in the answer. Row order decides which problem is reported first.
const Field kFields[] = {
    {&PdfMetadata::title,
     "Title",
     "Title",
     {kDcNamespace, "dc", "title"},
     XmpForm::alt,
     Kind::text},
    {&PdfMetadata::author,
     "Author",
     "Author",
     {kDcNamespace, "dc", "creator"},
     XmpForm::seq,
     Kind::text},
    {&PdfMetadata::subject,
     "Subject",
     "Subject",
     {kDcNamespace, "dc", "description"},
     XmpForm::alt,
     Kind::text},
    {&PdfMetadata::keywords,
     "Keywords",
     "Keywords",
     {kPdfNamespace, "pdf", "Keywords"},
     XmpForm::simple,
     Kind::text},
    {&PdfMetadata::creator,
     "Creator",
     "Creator",
     {kXmpNamespace, "xmp", "CreatorTool"},
     XmpForm::simple,
     Kind::text},
    {&PdfMetadata::producer,
     "Producer",
     "Producer",
     {kPdfNamespace, "pdf", "Producer"},
     XmpForm::simple,
     Kind::text},
    {&PdfMetadata::copyright,
     "Copyright",
     "Copyright",
     {kDcNamespace, "dc", "rights"},
     XmpForm::alt,
     Kind::text},
    {&PdfMetadata::creation_date,
     "CreationDate",
     "CreateDate",
     {kXmpNamespace, "xmp", "CreateDate"},
     XmpForm::simple,
     Kind::date},
    {&PdfMetadata::modification_date,
     "ModDate",
     "ModDate",
     {kXmpNamespace, "xmp", "ModifyDate"},
     XmpForm::simple,
     Kind::date},
    {&PdfMetadata::trapped,
     "Trapped",
     "Trapped",
     {kPdfNamespace, "pdf", "Trapped"},
     XmpForm::simple,
     Kind::name},
};

// Accepts printable ASCII without spaces, PDF delimiters or '#', which starts an escape in a PDF
// name. "ProjectID" passes; "Project ID" and an empty key do not.
bool is_pdf_name(const std::string& key) {
    if (key.empty()) return false;
    for (const unsigned char c : key) {
        if (c <= ' ' || c >= 0x7f ||
            std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Without `make`, a missing dictionary comes back as a null object, so callers must test
// isDictionary() before use. With `make`, the new dictionary is indirect and hung into the trailer
// at once, so later edits to the handle reach the file.
QPDFObjectHandle info_of(QPDF& pdf, bool make) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary() && make) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    return info;
}

// An Info entry's value as text: a string's UTF-8, a name without its slash.
std::optional<std::string> info_text(QPDFObjectHandle info, const std::string& key) {
    // An entry that is neither string nor name, such as a number, also gives nothing, so callers
    // treat it as absent.
    if (!info.isDictionary() || !info.hasKey("/" + key)) return std::nullopt;
    QPDFObjectHandle value = info.getKey("/" + key);
    if (value.isString()) return value.getUTF8Value();
    if (value.isName()) return value.getName().substr(1);
    return std::nullopt;
}

// The XMP side of a field as one text: a Seq of several authors is joined as Info holds them.
std::optional<std::string> xmp_text(const XmpEditor& xmp, const Field& field) {
    const std::vector<std::string> items = xmp.values(field.xmp);
    if (items.empty()) return std::nullopt;
    std::string joined;
    // Two creators "A" and "B" become "A, B".
    for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

// A custom key that names a standard field ("Title") is that field, written on both sides.
PdfMetadata with_standard_keys(PdfMetadata metadata) {
    for (const Field& field : kFields) {
        const auto custom = metadata.custom.find(field.info_key);
        if (custom == metadata.custom.end()) continue;
        // The custom value wins over one the member already held. Erasing the key afterwards keeps
        // it from being written a second time as a plain custom string.
        metadata.*field.member = custom->second;
        metadata.custom.erase(custom);
    }
    return metadata;
}

std::vector<std::string> keyword_list(const std::string& keywords) {
    std::vector<std::string> list;
    std::string word;
    // The added comma closes the last word, which would otherwise be lost. "tax; annual report, "
    // gives "tax" and "annual report": blank items are dropped and inner spaces stay.
    for (const char c : keywords + ",") {
        if (c != ',' && c != ';') {
            word += c;
            continue;
        }
        const auto first = word.find_first_not_of(' ');
        const auto last = word.find_last_not_of(' ');
        if (first != std::string::npos) list.push_back(word.substr(first, last - first + 1));
        word.clear();
    }
    return list;
}

nlohmann::json read_value(const Field& field, const std::string& text) {
    if (field.kind == Kind::date) {
        // "D:20240501102030+02'00'" is answered as "2024:05:01 10:20:30+02:00". A date that does
        // not parse is handed back as it stands, so reading does not fail on it.
        const std::optional<Moment> moment = parse_date(text);
        return moment ? format_date(*moment, DateForm::exif) : text;
    }
    // Keywords are answered as an array, even for a single one; the other text fields are plain
    // strings.
    if (field.member == &PdfMetadata::keywords) return keyword_list(text);
    return text;
}

}  // namespace

std::string metadata_problem(const PdfMetadata& given) {
    // Done first, so that a custom "CreationDate" is held to the rules for dates and not just to
    // those for key names.
    const PdfMetadata metadata = with_standard_keys(given);
    for (const Field& field : kFields) {
        const std::optional<std::string>& value = metadata.*field.member;
        if (!value) continue;
        if (field.kind == Kind::date && !parse_date(*value)) {
            return "the " + std::string(field.info_key) + " '" + *value + "' is no date";
        }
        // The message can name Trapped outright because it is the only field of this kind; a
        // second one would need its own values and text.
        if (field.kind == Kind::name && *value != "True" && *value != "False" &&
            *value != "Unknown") {
            return "Trapped is True, False or Unknown, not '" + *value + "'";
        }
    }
    for (const auto& [key, value] : metadata.custom) {
        if (!is_pdf_name(key)) return "the metadata key '" + key + "' cannot be a PDF name";
    }
    return {};
}

PdfMetadata beyond_the_office(const PdfMetadata& metadata) {
    PdfMetadata rest = metadata;
    rest.title.reset();
    rest.author.reset();
    rest.subject.reset();
    rest.keywords.reset();
    return rest;
}

namespace {

// A packet made anew (a plain PDF's office writes none) starts with what the Info dictionary
// holds already, or the two would disagree on every field the change leaves alone.
PdfMetadata with_info_of_new_packet(EditedPdf& pdf, PdfMetadata metadata) {
    // A packet that exists is left to speak for itself; nothing is copied into it from Info beyond
    // what the caller asked for.
    if (!pdf.xmp().empty()) return metadata;
    QPDFObjectHandle info = info_of(pdf.pdf(), false);
    for (const Field& field : kFields) {
        std::optional<std::string>& value = metadata.*field.member;
        // A value the caller gave stands; Info fills only the gaps.
        if (value) continue;
        const std::optional<std::string> held = info_text(info, field.info_key);
        // An Info date that does not parse is not taken over, since write_metadata() would then
        // throw over a value its caller never gave.
        const bool readable = field.kind == Kind::text ||
                              (field.kind == Kind::date && held && parse_date(*held).has_value());
        if (held && readable) value = held;
    }
    return metadata;
}

}  // namespace

void write_metadata(EditedPdf& pdf, const PdfMetadata& given) {
    const PdfMetadata metadata = with_info_of_new_packet(pdf, with_standard_keys(given));
    // Comes before the Info dictionary is made or either side is edited, so a throw leaves the PDF
    // as it was.
    if (const std::string problem = metadata_problem(metadata); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    QPDFObjectHandle info = info_of(pdf.pdf(), true);
    XmpEditor xmp(pdf.xmp());
    for (const Field& field : kFields) {
        const std::optional<std::string>& value = metadata.*field.member;
        if (!value) continue;
        const std::string key = std::string("/") + field.info_key;
        if (field.kind == Kind::date) {
            // Dereferenced without a test because metadata_problem() has just parsed this same
            // text with success.
            const Moment moment = *parse_date(*value);
            info.replaceKey(key, QPDFObjectHandle::newString(format_date(moment, DateForm::pdf)));
            xmp.set(field.xmp, field.form, {format_date(moment, DateForm::xmp)});
        } else if (field.kind == Kind::name) {
            info.replaceKey(key, QPDFObjectHandle::newName("/" + *value));
            xmp.set(field.xmp, field.form, {*value});
        } else {
            // newUnicodeString picks an encoding that can hold the text, whereas the dates above
            // are plain ASCII and need none.
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(*value));
            // The value goes in as a single item even for the author's Seq, so "A, B" is one entry
            // that reads back as the same text.
            xmp.set(field.xmp, field.form, {*value});
        }
    }
    // Custom keys are written to Info alone; the packet gets no property for them.
    for (const auto& [key, value] : metadata.custom) {
        info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
    }
    pdf.set_xmp(xmp.text());
}

std::vector<std::string> metadata_disagreements(EditedPdf& pdf) {
    std::vector<std::string> lines;
    const XmpPacket packet(pdf.xmp());
    for (const InfoDisagreement& found :
         info_xmp_disagreements(pdf.pdf().getTrailer().getKey("/Info"), packet)) {
        // The quote around the Info value is left open here, and each branch below closes it.
        const std::string entry = "the Info dictionary's " + found.entry + " '" + found.info_value;
        lines.push_back(found.xmp_value ? entry + "' and the XMP " + found.property + " '" +
                                              *found.xmp_value + "' differ"
                                        : entry + "' has no XMP " + found.property);
    }
    return lines;
}

bool agree_on_info_dates(EditedPdf& pdf) {
    QPDFObjectHandle info = pdf.pdf().getTrailer().getKey("/Info");
    const std::string xmp = pdf.xmp();
    // With no packet there is nothing to disagree with, and writing would create one.
    if (!info.isDictionary() || xmp.empty()) return false;
    PdfMetadata dates;
    const XmpPacket packet(xmp);
    for (const InfoDisagreement& found : info_xmp_disagreements(info, packet)) {
        // Only the two dates are picked up; disagreements on other fields are passed over and stay
        // as they are.
        if (found.entry == "CreationDate") dates.creation_date = found.info_value;
        if (found.entry == "ModDate") dates.modification_date = found.info_value;
    }
    if (!dates.creation_date && !dates.modification_date) return false;
    // A date that is no date is left to the verdict, which names it.
    if (!metadata_problem(dates).empty()) return false;
    // Info's own date is rewritten as well, in the form format_date() gives it, so both sides come
    // from the same parsed moment. Had either date been unreadable, neither would have been
    // changed.
    write_metadata(pdf, dates);
    return true;
}

nlohmann::json read_metadata(const std::filesystem::path& path) {
    EditedPdf pdf(path);
    nlohmann::json answer = nlohmann::json::object();
    // Asked for without `make`, so reading does not add an Info dictionary to the PDF.
    QPDFObjectHandle info = info_of(pdf.pdf(), false);
    const XmpEditor xmp(pdf.xmp());
    for (const Field& field : kFields) {
        // What the Info dictionary lacks, the XMP packet may still say (PDF 2.0 keeps no Info).
        std::optional<std::string> text = info_text(info, field.info_key);
        if (!text) text = xmp_text(xmp, field);
        if (text) answer[field.read_key] = read_value(field, *text);
    }
    if (info.isDictionary()) {
        for (const std::string& key : info.getKeys()) {
            const std::string name = key.substr(1);
            bool standard = false;
            // Standard keys have been answered above under their read_key; without this test a
            // creation date would appear twice, as CreateDate and as CreationDate.
            for (const Field& field : kFields) standard = standard || name == field.info_key;
            if (standard) continue;
            // A value that is no string or name is left out of the answer.
            if (const std::optional<std::string> text = info_text(info, name)) answer[name] = *text;
        }
    }
    QPDFObjectHandle mark_info = pdf.pdf().getRoot().getKey("/MarkInfo");
    // The key is set only when the PDF states a boolean, so a caller can tell "not said" from
    // false.
    if (mark_info.isDictionary() && mark_info.getKey("/Marked").isBool()) {
        answer["Marked"] = mark_info.getKey("/Marked").getBoolValue();
    }
    try {
        // Answered as a number, 1.7 for "1.7". A version that does not parse leaves the key out
        // and the rest of the answer stands.
        answer["PDFVersion"] = std::stod(pdf.pdf().getPDFVersion());
    } catch (const std::exception&) {
    }
    return answer;
}

}  // namespace pravel
