#pragma once

#include <optional>
#include <string>

namespace pravel {

// The Unicode value of `code` in the named simple-font base encoding ("/WinAnsiEncoding",
// "/MacRomanEncoding"); none for other encodings or codes they leave out.
[[nodiscard]] std::optional<char32_t> base_encoding_unicode(const std::string& encoding,
                                                            unsigned code);

// Whether `name` is one of the CMaps every PDF reader knows (ISO 32000-1, Table 118).
[[nodiscard]] bool predefined_cmap(const std::string& name);

// The character collection ("Japan1", "GB1", "CNS1", "Korea1") a predefined CMap's name
// belongs to; empty for Identity-H and Identity-V.
[[nodiscard]] std::string predefined_cmap_ordering(const std::string& name);

// Whether `name` is a standard glyph name a reader maps to Unicode: a name of the Adobe Glyph
// List or a uniXXXX or uXXXX form, with a suffix after a period ("a.sc") and ligatures of such
// names ("f_i") taken as a reader takes them. Names a producer makes up for unnamed glyphs
// ("g12", "sym00C") and ".notdef" are not.
[[nodiscard]] bool standard_glyph_name(const std::string& name);

}  // namespace pravel
