#include "pdf/pdf_metadata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>

#include "pdf/xmp_editor.h"
#include "verify/info_agreement.h"
#include "verify/xmp_packet.h"

namespace pravel {

namespace {

// A moment as the three date forms write it; the offset from UTC in minutes, when given.
struct Moment {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::optional<int> offset;
};

// Reads a date's text left to right; every reader leaves the position past what it took.
class DateReader {
  public:
    explicit DateReader(const std::string& text) : m_text(text) {}

    [[nodiscard]] bool at_end() const { return m_at == m_text.size(); }
    bool take(char c) {
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    bool take_one_of(const char* chars, char& taken) {
        if (m_at >= m_text.size() || std::strchr(chars, m_text[m_at]) == nullptr) return false;
        taken = m_text[m_at++];
        return true;
    }
    // Exactly `digits` digits, as a number.
    bool number(std::size_t digits, int& value) {
        if (m_at + digits > m_text.size()) return false;
        int result = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const char c = m_text[m_at + i];
            if (c < '0' || c > '9') return false;
            result = result * 10 + (c - '0');
        }
        m_at += digits;
        value = result;
        return true;
    }
    void skip_digits() {
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
    }

  private:
    const std::string& m_text;
    std::size_t m_at = 0;
};

// The offset after a date: "Z", or a sign, hours and minutes, with the separators `colon` (ISO)
// or apostrophes (PDF, whose writers also leave one after "Z"). False when something else
// follows.
bool read_offset(DateReader& in, bool pdf, Moment& moment) {
    char sign = 0;
    if (in.take('Z')) {
        moment.offset = 0;
        if (pdf) in.take('\'');
        return in.at_end();
    }
    if (!in.take_one_of("+-", sign)) return in.at_end();
    int hours = 0;
    int minutes = 0;
    if (!in.number(2, hours)) return false;
    in.take(pdf ? '\'' : ':');
    if (!in.at_end() && !in.number(2, minutes)) return false;
    if (pdf) in.take('\'');
    moment.offset = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    return in.at_end();
}

bool read_pdf_date(DateReader& in, Moment& moment) {
    if (!in.number(4, moment.year)) return false;
    int* const parts[] = {&moment.month, &moment.day, &moment.hour, &moment.minute, &moment.second};
    for (int* part : parts) {
        if (!in.number(2, *part)) break;
    }
    return read_offset(in, true, moment);
}

// ISO 8601, or exiftool's form with colons in the date and a space before the time.
bool read_iso_date(DateReader& in, Moment& moment) {
    char separator = 0;
    char ignored = 0;
    if (!in.number(4, moment.year) || !in.take_one_of("-:", separator) ||
        !in.number(2, moment.month) || !in.take(separator) || !in.number(2, moment.day)) {
        return false;
    }
    if (in.take_one_of("T ", ignored)) {
        if (!in.number(2, moment.hour) || !in.take(':') || !in.number(2, moment.minute)) {
            return false;
        }
        if (in.take(':')) {
            if (!in.number(2, moment.second)) return false;
            if (in.take('.')) in.skip_digits();
        }
    }
    return read_offset(in, false, moment);
}

std::optional<Moment> parse_date(const std::string& text) {
    Moment moment;
    DateReader in(text);
    const bool read =
        in.take('D') ? in.take(':') && read_pdf_date(in, moment) : read_iso_date(in, moment);
    const bool valid = read && moment.month >= 1 && moment.month <= 12 && moment.day >= 1 &&
                       moment.day <= 31 && moment.hour < 24 && moment.minute < 60 &&
                       moment.second < 61 && (!moment.offset || std::abs(*moment.offset) < 1440);
    if (!valid) return std::nullopt;
    return moment;
}

enum class DateForm { pdf, xmp, exif };

std::string format_date(const Moment& m, DateForm form) {
    const char* pattern = form == DateForm::pdf   ? "D:%04d%02d%02d%02d%02d%02d"
                          : form == DateForm::xmp ? "%04d-%02d-%02dT%02d:%02d:%02d"
                                                  : "%04d:%02d:%02d %02d:%02d:%02d";
    char text[64];
    std::snprintf(text, sizeof text, pattern, m.year, m.month, m.day, m.hour, m.minute, m.second);
    std::string date = text;
    if (!m.offset) return date;
    if (*m.offset == 0 && form != DateForm::exif) return date + "Z";
    const int magnitude = std::abs(*m.offset);
    std::snprintf(text, sizeof text, form == DateForm::pdf ? "%c%02d'%02d'" : "%c%02d:%02d",
                  *m.offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return date + text;
}

enum class Kind { text, date, name };

// One field of the document information and where each side keeps it.
struct Field {
    std::optional<std::string> PdfMetadata::*member;
    const char* info_key;  // without the slash
    const char* read_key;  // in the metadata/read answer
    XmpName xmp;
    XmpForm form;
    Kind kind;
};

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
    for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

// A custom key that names a standard field ("Title") is that field, written on both sides.
PdfMetadata with_standard_keys(PdfMetadata metadata) {
    for (const Field& field : kFields) {
        const auto custom = metadata.custom.find(field.info_key);
        if (custom == metadata.custom.end()) continue;
        metadata.*field.member = custom->second;
        metadata.custom.erase(custom);
    }
    return metadata;
}

std::vector<std::string> keyword_list(const std::string& keywords) {
    std::vector<std::string> list;
    std::string word;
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
        const std::optional<Moment> moment = parse_date(text);
        return moment ? format_date(*moment, DateForm::exif) : text;
    }
    if (field.member == &PdfMetadata::keywords) return keyword_list(text);
    return text;
}

}  // namespace

std::string metadata_problem(const PdfMetadata& given) {
    const PdfMetadata metadata = with_standard_keys(given);
    for (const Field& field : kFields) {
        const std::optional<std::string>& value = metadata.*field.member;
        if (!value) continue;
        if (field.kind == Kind::date && !parse_date(*value)) {
            return "the " + std::string(field.info_key) + " '" + *value + "' is no date";
        }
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
    if (!pdf.xmp().empty()) return metadata;
    QPDFObjectHandle info = info_of(pdf.pdf(), false);
    for (const Field& field : kFields) {
        std::optional<std::string>& value = metadata.*field.member;
        if (value) continue;
        const std::optional<std::string> held = info_text(info, field.info_key);
        const bool readable = field.kind == Kind::text ||
                              (field.kind == Kind::date && held && parse_date(*held).has_value());
        if (held && readable) value = held;
    }
    return metadata;
}

}  // namespace

void write_metadata(EditedPdf& pdf, const PdfMetadata& given) {
    const PdfMetadata metadata = with_info_of_new_packet(pdf, with_standard_keys(given));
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
            const Moment moment = *parse_date(*value);
            info.replaceKey(key, QPDFObjectHandle::newString(format_date(moment, DateForm::pdf)));
            xmp.set(field.xmp, field.form, {format_date(moment, DateForm::xmp)});
        } else if (field.kind == Kind::name) {
            info.replaceKey(key, QPDFObjectHandle::newName("/" + *value));
            xmp.set(field.xmp, field.form, {*value});
        } else {
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(*value));
            xmp.set(field.xmp, field.form, {*value});
        }
    }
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
        const std::string entry = "the Info dictionary's " + found.entry + " '" + found.info_value;
        lines.push_back(found.xmp_value ? entry + "' and the XMP " + found.property + " '" +
                                              *found.xmp_value + "' differ"
                                        : entry + "' has no XMP " + found.property);
    }
    return lines;
}

nlohmann::json read_metadata(const std::filesystem::path& path) {
    EditedPdf pdf(path);
    nlohmann::json answer = nlohmann::json::object();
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
            for (const Field& field : kFields) standard = standard || name == field.info_key;
            if (standard) continue;
            if (const std::optional<std::string> text = info_text(info, name)) answer[name] = *text;
        }
    }
    QPDFObjectHandle mark_info = pdf.pdf().getRoot().getKey("/MarkInfo");
    if (mark_info.isDictionary() && mark_info.getKey("/Marked").isBool()) {
        answer["Marked"] = mark_info.getKey("/Marked").getBoolValue();
    }
    try {
        answer["PDFVersion"] = std::stod(pdf.pdf().getPDFVersion());
    } catch (const std::exception&) {
    }
    return answer;
}

}  // namespace pravel
