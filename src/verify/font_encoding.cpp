/*
 * Answers questions about character codes, CMap names and glyph names from fixed tables, without
 * looking at any font. Names of encodings and CMaps are compared with their leading slash, as PDF
 * names are read, while glyph names come without it. The functions do not depend on one another.
 * The only state is the set of glyph names, which the first call that needs it builds from the
 * embedded list and which then stays unchanged.
 */
#include "verify/font_encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_set>

#include "verify/assets/embedded_glyph_list.h"

namespace pravel {

namespace {

// The upper halves where the encodings leave ISO 8859-1.
constexpr std::uint16_t kWinAnsiHigh[32] = {
    0x20AC, 0x2022, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x2022, 0x017D, 0x2022, 0x2022, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x2022, 0x017E, 0x0178};

// Indexed by code minus 0x80 and covering the whole upper half, because Mac Roman departs from ISO
// 8859-1 from 0x80 on, while WinAnsi does so only up to 0x9F. Code 0x80 gives U+00C4 and 0xCA
// gives U+00A0. The order of the entries is the encoding itself.
constexpr std::uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// ISO 32000-1, Table 118.
const char* const kPredefinedCmaps[] = {"/GB-EUC-H",
                                        "/GB-EUC-V",
                                        "/GBpc-EUC-H",
                                        "/GBpc-EUC-V",
                                        "/GBK-EUC-H",
                                        "/GBK-EUC-V",
                                        "/GBKp-EUC-H",
                                        "/GBKp-EUC-V",
                                        "/GBK2K-H",
                                        "/GBK2K-V",
                                        "/UniGB-UCS2-H",
                                        "/UniGB-UCS2-V",
                                        "/UniGB-UTF16-H",
                                        "/UniGB-UTF16-V",
                                        "/B5pc-H",
                                        "/B5pc-V",
                                        "/HKscs-B5-H",
                                        "/HKscs-B5-V",
                                        "/ETen-B5-H",
                                        "/ETen-B5-V",
                                        "/ETenms-B5-H",
                                        "/ETenms-B5-V",
                                        "/CNS-EUC-H",
                                        "/CNS-EUC-V",
                                        "/UniCNS-UCS2-H",
                                        "/UniCNS-UCS2-V",
                                        "/UniCNS-UTF16-H",
                                        "/UniCNS-UTF16-V",
                                        "/83pv-RKSJ-H",
                                        "/90ms-RKSJ-H",
                                        "/90ms-RKSJ-V",
                                        "/90msp-RKSJ-H",
                                        "/90msp-RKSJ-V",
                                        "/90pv-RKSJ-H",
                                        "/Add-RKSJ-H",
                                        "/Add-RKSJ-V",
                                        "/EUC-H",
                                        "/EUC-V",
                                        "/Ext-RKSJ-H",
                                        "/Ext-RKSJ-V",
                                        "/H",
                                        "/V",
                                        "/UniJIS-UCS2-H",
                                        "/UniJIS-UCS2-V",
                                        "/UniJIS-UCS2-HW-H",
                                        "/UniJIS-UCS2-HW-V",
                                        "/UniJIS-UTF16-H",
                                        "/UniJIS-UTF16-V",
                                        "/KSC-EUC-H",
                                        "/KSC-EUC-V",
                                        "/KSCms-UHC-H",
                                        "/KSCms-UHC-V",
                                        "/KSCms-UHC-HW-H",
                                        "/KSCms-UHC-HW-V",
                                        "/KSCpc-EUC-H",
                                        "/UniKS-UCS2-H",
                                        "/UniKS-UCS2-V",
                                        "/UniKS-UTF16-H",
                                        "/UniKS-UTF16-V",
                                        "/Identity-H",
                                        "/Identity-V"};

// The names of Adobe's glyph list, read once from the embedded table.
const std::unordered_set<std::string>& adobe_glyph_names() {
    // A function-local static is initialised once, even when several threads arrive together, and
    // the returned reference stays valid until the program ends.
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> found;
        // The size is passed explicitly, so the table needs no terminating zero.
        const std::string_view text(reinterpret_cast<const char*>(kAdobeGlyphList),
                                    kAdobeGlyphListSize);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            // The last line may lack a line feed; it then runs to the end of the text, and start
            // moves past the end to finish the loop.
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            const std::size_t semicolon = line.find(';');
            // Keeps what stands before the semicolon, so "A;0041" adds "A". Blank lines, '#'
            // comments and lines without a semicolon add nothing.
            if (!line.empty() && line[0] != '#' && semicolon != std::string_view::npos) {
                found.emplace(line.substr(0, semicolon));
            }
            start = end + 1;
        }
        return found;
    }();
    return names;
}

// Lower-case hex digits are refused, and so is an empty string, which would otherwise pass the
// loop untested.
bool upper_hex(std::string_view digits) {
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return false;
    }
    return !digits.empty();
}

// "uni20AC" (groups of four digits) and "u1F600" (four to six): names that give their Unicode.
bool unicode_name(std::string_view name) {
    if (name.size() > 3 && name.substr(0, 3) == "uni") {
        // "uni20AC" has four digits and "uni20AC0308" eight, so both pass; "uni20A" has three and
        // fails. A name starting with "uni" and going on is settled here and never tried as the
        // short form.
        return (name.size() - 3) % 4 == 0 && upper_hex(name.substr(3));
    }
    // One 'u' and four to six digits make a length of 5 to 7.
    return name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && upper_hex(name.substr(1));
}

}  // namespace

std::optional<char32_t> base_encoding_unicode(const std::string& encoding, unsigned code) {
    // Codes are single bytes; this also keeps the index into the tables below within bounds.
    if (code > 0xFF) return std::nullopt;
    const bool win_ansi = encoding == "/WinAnsiEncoding";
    if (!win_ansi && encoding != "/MacRomanEncoding") return std::nullopt;
    // Both encodings agree with ASCII from 0x20 to 0x7E. Control codes and 0x7F have no value in
    // either and end in nullopt below.
    if (code >= 0x20 && code < 0x7F) return static_cast<char32_t>(code);
    if (win_ansi) {
        // Code 0x93 takes entry 19, U+201C. Codes without a character of their own, such as 0x81,
        // hold the bullet U+2022, so this range always gives a value.
        if (code >= 0x80 && code < 0xA0) return kWinAnsiHigh[code - 0x80];
        // From 0xA0 on, WinAnsi equals ISO 8859-1, whose codes are the Unicode values.
        if (code >= 0xA0) return static_cast<char32_t>(code);
        return std::nullopt;
    }
    if (code >= 0x80) return kMacRomanHigh[code - 0x80];
    return std::nullopt;
}

bool predefined_cmap(const std::string& name) {
    // An exact, case-sensitive comparison with the table's names, slash included: "Identity-H"
    // without it is not found.
    return std::find(std::begin(kPredefinedCmaps), std::end(kPredefinedCmaps), name) !=
           std::end(kPredefinedCmaps);
}

// Works on the name's spelling alone and does not consult the table, so a name that is not
// predefined also gets an answer. Ask predefined_cmap first where that matters.
std::string predefined_cmap_ordering(const std::string& name) {
    // The identity CMaps pass codes on as CIDs and so are tied to no character collection.
    if (name == "/Identity-H" || name == "/Identity-V") return {};
    if (name.find("GB") != std::string::npos) return "GB1";
    // Names such as "/ETen-B5-H" belong to this collection without containing "CNS", hence the
    // second search.
    if (name.find("CNS") != std::string::npos || name.find("B5") != std::string::npos) {
        return "CNS1";
    }
    if (name.find("KS") != std::string::npos) return "Korea1";
    return "Japan1";
}

bool standard_glyph_name(const std::string& name) {
    // A reader drops what follows the first period ("a.sc") and maps each part of a ligature
    // ("f_i") on its own.
    const std::string_view base = std::string_view(name).substr(0, name.find('.'));
    // ".notdef" starts with the period, which leaves nothing before it, and is refused here.
    if (base.empty()) return false;
    std::size_t start = 0;
    // The bound includes the end so that a trailing underscore counts: in "f_" the second pass
    // starts at 2, finds an empty part and refuses the name. For "f_i" the parts are "f" and "i",
    // after which start is 4 and the loop ends.
    while (start <= base.size()) {
        std::size_t end = base.find('_', start);
        if (end == std::string_view::npos) end = base.size();
        const std::string_view part = base.substr(start, end - start);
        if (part.empty()) return false;
        // Each part must pass by itself, so one made-up part spoils the whole name. The copy to
        // std::string is needed because the set is searched by its key type.
        if (adobe_glyph_names().count(std::string(part)) == 0 && !unicode_name(part)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace pravel
