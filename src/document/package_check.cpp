#include "document/package_check.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iostream>
#include <utility>

#include "document/table_limits.h"
#include "trace/trace.h"

namespace pravel {

namespace {

enum class Container { zip, ole2 };

struct Format {
    const char* extension;
    const char* words;
    Container container;
    const char* flat;  // the flat OpenDocument of the same kind of document
};

constexpr std::array<Format, 18> kFormats = {{
    {".docx", "Word document", Container::zip, ".fodt"},
    {".docm", "Word document", Container::zip, ".fodt"},
    {".dotx", "Word template", Container::zip, ".fodt"},
    {".xlsx", "Excel workbook", Container::zip, ".fods"},
    {".xlsm", "Excel workbook", Container::zip, ".fods"},
    {".pptx", "PowerPoint presentation", Container::zip, ".fodp"},
    {".pptm", "PowerPoint presentation", Container::zip, ".fodp"},
    {".odt", "OpenDocument text document", Container::zip, ".fodt"},
    {".ods", "OpenDocument spreadsheet", Container::zip, ".fods"},
    {".odp", "OpenDocument presentation", Container::zip, ".fodp"},
    {".odg", "OpenDocument drawing", Container::zip, ".fodg"},
    {".ott", "OpenDocument text document template", Container::zip, ".fodt"},
    {".ots", "OpenDocument spreadsheet template", Container::zip, ".fods"},
    {".otp", "OpenDocument presentation template", Container::zip, ".fodp"},
    {".otg", "OpenDocument drawing template", Container::zip, ".fodg"},
    {".doc", "Word document", Container::ole2, ".fodt"},
    {".xls", "Excel workbook", Container::ole2, ".fods"},
    {".ppt", "PowerPoint presentation", Container::ole2, ".fodp"},
}};

// The flat OpenDocument extensions by the kinds office:mimetype names.
constexpr std::array<std::pair<const char*, const char*>, 4> kFlatKinds = {{
    {"text", ".fodt"},
    {"spreadsheet", ".fods"},
    {"presentation", ".fodp"},
    {"graphics", ".fodg"},
}};

// How much of a file is looked at to tell its form by its content.
constexpr std::size_t kContentSample = 1 << 20;

constexpr unsigned char kZipEntry[4] = {'P', 'K', 3, 4};
constexpr unsigned char kZipEnd[4] = {'P', 'K', 5, 6};
constexpr unsigned char kCompoundFile[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

const Format* format_of(const std::string& input) {
    for (const Format& format : kFormats) {
        const std::size_t n = std::strlen(format.extension);
        if (input.size() > n &&
            strcasecmp(input.c_str() + input.size() - n, format.extension) == 0) {
            return &format;
        }
    }
    return nullptr;
}

// What is wrong with the file's first bytes for `format`; empty when nothing is.
std::string defect(const std::string& input, const Format& format) {
    std::ifstream in(input, std::ios::binary);
    std::array<unsigned char, 8> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const std::streamsize got = in.gcount();
    if (got == 0) return in.bad() ? "" : "empty";
    if (format.container == Container::ole2) return "";
    if (got == 8 && std::memcmp(head.data(), kCompoundFile, sizeof kCompoundFile) == 0) return "";
    if (got >= 4 && std::memcmp(head.data(), kZipEntry, sizeof kZipEntry) == 0) return "";
    if (got >= 4 && std::memcmp(head.data(), kZipEnd, sizeof kZipEnd) == 0) {
        return "an empty ZIP package";
    }
    return "not a ZIP package";
}

// The first bytes of the file, up to kContentSample.
std::string content_sample(const std::string& input) {
    std::ifstream in(input, std::ios::binary);
    std::string sample(kContentSample, '\0');
    in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
    sample.resize(static_cast<std::size_t>(in.gcount()));
    return sample;
}

// The whole lines of a sample that may stop inside the file.
std::string whole_lines(std::string sample) {
    const std::size_t last_line_end = sample.find_last_of('\n');
    if (sample.size() == kContentSample) {
        sample.resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
    }
    return sample;
}

// The place of the root element's start tag, past a byte-order mark, the XML declaration,
// processing instructions, comments and white space; npos when there is none.
std::size_t root_element(const std::string& text) {
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (;;) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos) return at;
        const bool instruction = text.compare(at, 2, "<?") == 0;
        if (!instruction && text.compare(at, 4, "<!--") != 0) return at;
        const char* close = instruction ? "?>" : "-->";
        at = text.find(close, at);
        if (at == std::string::npos) return at;
        at += std::strlen(close);
    }
}

// ".fodt" (and so on) when `text` is a flat OpenDocument: its root is office:document, the kind
// taken from its office:mimetype, else `fallback`; empty for any other text.
std::string flat_document(const std::string& text, const char* fallback) {
    const std::string root = "<office:document";
    const std::size_t at = root_element(text);
    if (at == std::string::npos || text.compare(at, root.size(), root) != 0) return {};
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos ||
        text.find_first_of(" \t\r\n>/", at + root.size()) != at + root.size()) {
        return {};
    }
    const std::string tag = text.substr(at, end - at);
    const std::string mimetype = "office:mimetype=";
    const std::size_t named = tag.find(mimetype);
    if (named == std::string::npos || named + mimetype.size() + 1 >= tag.size()) return fallback;
    const std::string value = tag.substr(named + mimetype.size() + 1);
    const std::string prefix = "application/vnd.oasis.opendocument.";
    for (const auto& [kind, extension] : kFlatKinds) {
        if (value.compare(0, prefix.size(), prefix) == 0 &&
            value.compare(prefix.size(), std::strlen(kind), kind) == 0) {
            return extension;
        }
    }
    return fallback;
}

bool is_container(const std::string& head) {
    return (head.size() >= 8 && std::memcmp(head.data(), kCompoundFile, 8) == 0) ||
           (head.size() >= 4 && (std::memcmp(head.data(), kZipEntry, 4) == 0 ||
                                 std::memcmp(head.data(), kZipEnd, 4) == 0));
}

}  // namespace

std::string content_extension(const std::string& input) {
    const Format* format = format_of(input);
    if (format == nullptr) return {};
    // The head alone first: a package, the usual case, needs no more.
    std::array<char, 8> head{};
    std::ifstream in(input, std::ios::binary);
    in.read(head.data(), head.size());
    if (is_container(std::string(head.data(), static_cast<std::size_t>(in.gcount())))) return {};
    const std::string sample = content_sample(input);
    std::string extension = flat_document(sample, format->flat);
    if (extension.empty() && std::strcmp(format->flat, ".fods") == 0 &&
        is_delimited_text(whole_lines(sample))) {
        extension = ".csv";
    }
    return extension;
}

std::string promised_format(const std::string& input) {
    const Format* format = format_of(input);
    return format ? format->words : "";
}

std::string package_form_refusal(const std::string& input) {
    const Format* format = format_of(input);
    if (format == nullptr) return {};
    const std::string what = defect(input, *format);
    if (what.empty() || !content_extension(input).empty()) return {};
    return std::string(kConvertTag) + "'" + input + "' is not a valid " + format->words + " (" +
           what + ")\n";
}

}  // namespace pravel
