#pragma once

#include <map>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

#include "verify/cmap_text.h"
#include "verify/font_program.h"

namespace pravel {

// A character code a font was used with.
struct CodeUse {
    bool rendered = false;
    bool outside_actual_text = false;
};

// What one font dictionary gives the per-code rules.
struct FontFacts {
    QPDFObjectHandle font;        // the dictionary the content streams named
    QPDFObjectHandle descendant;  // the CIDFont of a Type 0 font, else null
    QPDFObjectHandle descriptor;
    QPDFObjectHandle file;  // FontFile, FontFile2 or FontFile3
    std::string subtype;    // of the font, or of the CIDFont for a Type 0 font
    std::string where;
    bool symbolic = false;
    const FontProgram* program = nullptr;
    CmapText encoding_cmap;  // of a Type 0 font's embedded CMap
    bool identity = false;   // a Type 0 font with Identity-H or Identity-V
    std::map<unsigned long, CodeUse> codes;
    // Read once per font, when first needed: a document shows thousands of codes.
    std::optional<std::string> glyph_map;                   // CIDToGIDMap stream data
    std::optional<std::map<unsigned long, double>> widths;  // the CIDFont's W array
};

// The glyph a code selects, as far as the program tells.
struct GlyphFacts {
    bool known = false;  // the lookup could be carried out at all
    bool present = false;
    bool notdef = false;
    unsigned glyph = 0;
    std::optional<double> program_width;
};

// The value of name `key` in `dictionary` ("/TrueType"); empty when it is no name.
[[nodiscard]] std::string name_of(QPDFObjectHandle dictionary, const char* key);
// The glyph name (without the slash) a simple font's Differences give `code`; empty when none.
[[nodiscard]] std::string difference_name(QPDFObjectHandle font, unsigned long code);
// The simple font's base encoding: its Encoding name or its encoding's BaseEncoding.
[[nodiscard]] std::string base_encoding(QPDFObjectHandle font);

// The glyph `code` selects in a simple font's embedded program, looked up as a reader does
// (TrueType through the cmap subtables the font's flags and encoding call for, Type 1 by
// glyph name or the program's own encoding).
[[nodiscard]] GlyphFacts simple_glyph(FontFacts& facts, unsigned long code);
// The glyph of `code` in a Type 0 font: through the CMap to a CID, then the CIDToGIDMap or
// the program's CIDs.
[[nodiscard]] GlyphFacts cid_glyph(FontFacts& facts, unsigned long code);
// The width the font dictionary gives `code` (Widths and MissingWidth, or W and DW).
[[nodiscard]] std::optional<double> dictionary_width(FontFacts& facts, unsigned long code);

}  // namespace pravel
