#include "document/package_check.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iostream>

#include "trace/trace.h"

namespace pravel {

namespace {

enum class Container { zip, ole2 };

struct Format {
    const char* extension;
    const char* words;
    Container container;
};

constexpr std::array<Format, 18> kFormats = {{
    {".docx", "Word document", Container::zip},
    {".docm", "Word document", Container::zip},
    {".dotx", "Word template", Container::zip},
    {".xlsx", "Excel workbook", Container::zip},
    {".xlsm", "Excel workbook", Container::zip},
    {".pptx", "PowerPoint presentation", Container::zip},
    {".pptm", "PowerPoint presentation", Container::zip},
    {".odt", "OpenDocument text document", Container::zip},
    {".ods", "OpenDocument spreadsheet", Container::zip},
    {".odp", "OpenDocument presentation", Container::zip},
    {".odg", "OpenDocument drawing", Container::zip},
    {".ott", "OpenDocument text document template", Container::zip},
    {".ots", "OpenDocument spreadsheet template", Container::zip},
    {".otp", "OpenDocument presentation template", Container::zip},
    {".otg", "OpenDocument drawing template", Container::zip},
    {".doc", "Word document", Container::ole2},
    {".xls", "Excel workbook", Container::ole2},
    {".ppt", "PowerPoint presentation", Container::ole2},
}};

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

}  // namespace

std::string promised_format(const std::string& input) {
    const Format* format = format_of(input);
    return format ? format->words : "";
}

std::string package_form_refusal(const std::string& input) {
    const Format* format = format_of(input);
    if (format == nullptr) return {};
    const std::string what = defect(input, *format);
    if (what.empty()) return {};
    return std::string(kConvertTag) + "'" + input + "' is not a valid " + format->words + " (" +
           what + ")\n";
}

}  // namespace pravel
