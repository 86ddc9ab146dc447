#pragma once

#include <optional>
#include <string>

namespace pravel {

// The value checks of the export settings whose values are neither a flag nor a plain number
// (settings/setting_table.h reads those): whether a value is one the setting accepts, and the
// form the macro takes it in. The caller words the error, so that each front names the setting
// its own way.

// A paper: A3, A4, A5, Letter or Legal (any letter case), or WIDTHxHEIGHT with the unit mm or
// in ("210x297mm", "8.5x11in"), each side from 10 mm to 3 m. The macro's form: the name, or the
// dimensions in lower case. Nothing for any other value.
[[nodiscard]] std::optional<std::string> paper_value(const std::string& value);

// The office's page ranges: items separated by "," or ";", each N, N-M, N- (to the last page)
// or -M (from the first), every page number from 1 up; white space around items and dashes is
// dropped. The macro's form: the items as given, without the white space. Nothing for an empty
// list, an empty item or anything else.
[[nodiscard]] std::optional<std::string> page_ranges_value(const std::string& value);

// A colour as six hexadecimal digits RRGGBB (any letter case, no "#"): the office's integer
// 0xRRGGBB.
[[nodiscard]] std::optional<int> color_value(const std::string& value);

}  // namespace pravel
