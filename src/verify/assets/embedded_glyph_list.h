#pragma once

#include <cstdint>

namespace pravel {

// Adobe's glyph list (glyphlist.txt beside this header, unchanged): one "name;XXXX[ XXXX...]"
// line per glyph name, comment lines starting with '#'. Generated at build time; the size counts
// the bytes exactly, there is no terminating zero byte.
extern const unsigned char kAdobeGlyphList[];
extern const std::uint32_t kAdobeGlyphListSize;

}  // namespace pravel
