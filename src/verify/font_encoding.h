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

// Whether `name` is a standard glyph name a reader maps to Unicode (the names of the Adobe
// Glyph List and the uniXXXX and uXXXX forms), judged by its form: names a producer makes up
// for unnamed glyphs (g12, glyph12, cid12, index12) are not.
[[nodiscard]] bool standard_glyph_name(const std::string& name);

}  // namespace pravel
