/*
 * Finds which glyph a character code selects in an embedded font program, and which width the font
 * dictionary states for the same code, so that a caller can compare the two. simple_glyph serves
 * fonts with a base encoding and Differences, cid_glyph serves Type 0 fonts, and both report
 * through GlyphFacts. dictionary_width covers both kinds and does not touch the program. The glyph
 * functions need facts.program to be set, as they use it unchecked. The decoded CIDToGIDMap and W
 * array are cached in FontFacts at first use, which is why the facts are passed by mutable
 * reference.
 */
#include "verify/font_glyphs.h"

#include "verify/content_walk.h"
#include "verify/font_encoding.h"

namespace pravel {

std::string name_of(QPDFObjectHandle dictionary, const char* key) {
    QPDFObjectHandle value =
        dictionary.isDictionary() ? dictionary.getKey(key) : QPDFObjectHandle::newNull();
    return value.isName() ? value.getName() : std::string();
}

// The glyph name the font's Differences give `code`, if any.
std::string difference_name(QPDFObjectHandle font, unsigned long code) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (!encoding.isDictionary()) return {};
    QPDFObjectHandle differences = encoding.getKey("/Differences");
    if (!differences.isArray()) return {};
    // Negative until the first number is met, so names in front of it are ignored. In [65 /A /B 97
    // /a], /A belongs to 65, /B to 66 and /a to 97.
    long long next = -1;
    std::string found;
    for (QPDFObjectHandle item : differences.aitems()) {
        if (item.isInteger()) {
            next = item.getIntValue();
        } else if (item.isName() && next >= 0) {
            // The scan goes on after a match, so a later entry for the same code replaces an
            // earlier one. substr(1) drops the slash.
            if (static_cast<unsigned long long>(next) == code) found = item.getName().substr(1);
            ++next;
        }
    }
    return found;
}

std::string base_encoding(QPDFObjectHandle font) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isName()) return encoding.getName();
    // With no Encoding, or one without BaseEncoding, this is empty, and base_encoding_unicode then
    // has no value for any code.
    return name_of(encoding, "/BaseEncoding");
}

namespace {

// Glyph 0 is reported as notdef and not present, without a width. `known` comes from the caller,
// who alone can tell a failed lookup from one that really led to glyph 0.
GlyphFacts glyph_facts(const FontProgram& program, unsigned glyph, bool known) {
    GlyphFacts facts;
    facts.known = known;
    facts.glyph = glyph;
    facts.present = glyph != 0 && static_cast<long>(glyph) < program.glyph_count();
    facts.notdef = glyph == 0 || program.glyph_name(glyph) == ".notdef";
    if (facts.present) facts.program_width = program.advance(glyph);
    return facts;
}

// Tries the cmap subtables in a fixed order: Microsoft Unicode for nonsymbolic fonts, then
// Microsoft symbol, then Mac Roman, then the program's own mapping. The first one available
// decides, even when it leads to glyph 0. Differences names are used only with the first.
GlyphFacts truetype_glyph(FontFacts& facts, unsigned long code) {
    const FontProgram& program = *facts.program;
    const CmapTables& cmaps = program.cmaps();
    const std::string name = difference_name(facts.font, code);
    if (!facts.symbolic && cmaps.microsoft_unicode) {
        if (!name.empty()) {
            const std::optional<unsigned> named = program.glyph_named(name);
            // A name the program does not have leaves the glyph unknown rather than missing.
            return glyph_facts(program, named.value_or(0), named.has_value());
        }
        const std::optional<char32_t> unicode =
            base_encoding_unicode(base_encoding(facts.font), static_cast<unsigned>(code));
        // A code without a value in the base encoding is looked up as it is.
        const unsigned glyph = program.glyph_in_cmap(3, 1, unicode.value_or(code));
        return glyph_facts(program, glyph, true);
    }
    if (cmaps.microsoft_symbol) {
        // Symbol fonts often place their codes in a private range, so 0x41 is tried as 0x0041,
        // 0xF041, 0xF141 and 0xF241; the first hit wins.
        for (unsigned long offset : {0x0UL, 0xF000UL, 0xF100UL, 0xF200UL}) {
            const unsigned glyph = program.glyph_in_cmap(3, 0, code + offset);
            if (glyph != 0) return glyph_facts(program, glyph, true);
        }
        return glyph_facts(program, 0, true);
    }
    if (cmaps.mac_roman) return glyph_facts(program, program.glyph_in_cmap(1, 0, code), true);
    return glyph_facts(program, program.glyph_of_builtin_code(code), cmaps.count > 0);
}

}  // namespace

GlyphFacts simple_glyph(FontFacts& facts, unsigned long code) {
    const FontProgram& program = *facts.program;
    if (facts.subtype == "/TrueType") return truetype_glyph(facts, code);
    const std::string name = difference_name(facts.font, code);
    if (!name.empty()) {
        const std::optional<unsigned> named = program.glyph_named(name);
        // ".notdef" is a definite answer even when the program lists no such name: glyph 0.
        return glyph_facts(program, named.value_or(0), named.has_value() || name == ".notdef");
    }
    const std::optional<char32_t> unicode =
        facts.symbolic
            ? std::nullopt
            : base_encoding_unicode(base_encoding(facts.font), static_cast<unsigned>(code));
    unsigned glyph = unicode ? program.glyph_of_unicode(*unicode) : 0;
    // Reached for symbolic fonts, for codes the base encoding lacks and when the Unicode lookup
    // finds nothing.
    if (glyph == 0) glyph = program.glyph_of_builtin_code(code);
    return glyph_facts(program, glyph, true);
}

GlyphFacts cid_glyph(FontFacts& facts, unsigned long code) {
    const FontProgram& program = *facts.program;
    unsigned long cid = code;
    if (!facts.identity) {
        auto mapped = facts.encoding_cmap.cids.find(code);
        // A code the embedded CMap does not map yields facts with `known` false.
        if (mapped == facts.encoding_cmap.cids.end()) return GlyphFacts{};
        cid = mapped->second;
    }
    if (facts.subtype == "/CIDFontType2") {
        QPDFObjectHandle map = facts.descendant.getKey("/CIDToGIDMap");
        unsigned long glyph = cid;
        if (map.isStream()) {
            if (!facts.glyph_map) facts.glyph_map = stream_bytes(map);
            const std::string& table = *facts.glyph_map;
            // The map holds two bytes for each CID, high byte first: CID 5 reads bytes 10 and 11,
            // and 0x01 0x2C means glyph 300. A CID past the end of the stream gets glyph 0.
            // Without a stream the CID is the glyph index.
            glyph = 2 * cid + 1 < table.size() ? static_cast<unsigned char>(table[2 * cid]) << 8 |
                                                     static_cast<unsigned char>(table[2 * cid + 1])
                                               : 0;
        }
        GlyphFacts found = glyph_facts(program, static_cast<unsigned>(glyph), true);
        // Replaces the value from glyph_facts, which never counts glyph 0 as present; here it does
        // if the program has it, while notdef stays true.
        found.present = static_cast<long>(glyph) < program.glyph_count();
        return found;
    }
    GlyphFacts found;
    found.known = true;
    if (program.cid_keyed()) {
        found.present = program.glyph_of_cid(static_cast<unsigned>(cid)).has_value();
        found.notdef = cid == 0 || !found.present;
        if (found.present) found.program_width = program.advance(static_cast<unsigned>(cid));
        return found;
    }
    // A program without CIDs of its own is indexed by the CID directly.
    return glyph_facts(program, static_cast<unsigned>(cid), true);
}

namespace {

// The widths a CIDFont's W array gives, by CID: "c [w1 w2 ...]" and "c_first c_last w" runs.
// A run wider than any CID space is skipped.
std::map<unsigned long, double> cid_widths(QPDFObjectHandle widths) {
    constexpr unsigned long kMaxRun = 0x10000;
    std::map<unsigned long, double> found;
    for (int at = 0; widths.isArray() && at + 1 < widths.getArrayNItems();) {
        QPDFObjectHandle start = widths.getArrayItem(at);
        QPDFObjectHandle next = widths.getArrayItem(at + 1);
        // A malformed entry ends the reading, since the position of the next one is no longer
        // certain; widths found so far are kept.
        if (!start.isInteger() || start.getIntValue() < 0) break;
        const unsigned long low = static_cast<unsigned long>(start.getIntValue());
        if (next.isArray()) {
            unsigned long cid = low;
            for (QPDFObjectHandle width : next.aitems()) {
                // emplace keeps the first width when a CID occurs twice. An item that is no number
                // still uses up its CID. From [10 [500 600] 20 22 250], CIDs 10 and 11 get 500 and
                // 600, and 20 to 22 get 250.
                if (width.isNumber()) found.emplace(cid, width.getNumericValue());
                ++cid;
            }
            at += 2;
            continue;
        }
        if (at + 2 >= widths.getArrayNItems() || !next.isInteger()) break;
        QPDFObjectHandle width = widths.getArrayItem(at + 2);
        const long long high = next.getIntValue();
        // The order of the tests matters: high must be at least low before the unsigned
        // subtraction, which would wrap otherwise.
        if (width.isNumber() && high >= static_cast<long long>(low) &&
            static_cast<unsigned long>(high) - low < kMaxRun) {
            for (unsigned long cid = low; cid <= static_cast<unsigned long>(high); ++cid) {
                found.emplace(cid, width.getNumericValue());
            }
        }
        at += 3;
    }
    return found;
}

}  // namespace

std::optional<double> dictionary_width(FontFacts& facts, unsigned long code) {
    if (!facts.descendant.isDictionary()) {
        QPDFObjectHandle first = facts.font.getKey("/FirstChar");
        QPDFObjectHandle widths = facts.font.getKey("/Widths");
        // Without these keys the dictionary says nothing about widths, which differs from the 0
        // given below.
        if (!first.isInteger() || !widths.isArray()) return std::nullopt;
        // Signed, so that a code below FirstChar becomes negative and fails the range test: code
        // 30 with FirstChar 32 gives -2.
        const long long index = static_cast<long long>(code) - first.getIntValue();
        if (index >= 0 && index < widths.getArrayNItems() &&
            widths.getArrayItem(static_cast<int>(index)).isNumber()) {
            return widths.getArrayItem(static_cast<int>(index)).getNumericValue();
        }
        QPDFObjectHandle missing = facts.descriptor.isDictionary()
                                       ? facts.descriptor.getKey("/MissingWidth")
                                       : QPDFObjectHandle::newNull();
        return missing.isNumber() ? missing.getNumericValue() : 0.0;
    }
    unsigned long cid = code;
    // An unmapped code takes the width of CID 0 here, whereas cid_glyph reports it as unknown.
    if (!facts.identity)
        cid = facts.encoding_cmap.cids.count(code) ? facts.encoding_cmap.cids.at(code) : 0;
    if (!facts.widths) facts.widths = cid_widths(facts.descendant.getKey("/W"));
    auto found = facts.widths->find(cid);
    if (found != facts.widths->end()) return found->second;
    QPDFObjectHandle fallback = facts.descendant.getKey("/DW");
    // 1000 is the default PDF defines for an absent DW.
    return fallback.isNumber() ? fallback.getNumericValue() : 1000.0;
}

}  // namespace pravel
