#pragma once

#include <string_view>

namespace pravel {

// The long option of the table (a "--" name) that `argument` most likely misspells: the nearest
// by the edit distance (insertions, deletions and substitutions of single bytes, letter case
// counted) of the argument's whole text, an attached "=value" included, when that distance is 1
// or 2; the first in table order on a tie. Empty when no long option is that near, and for an
// argument that does not begin with "--" or that is a long option itself.
[[nodiscard]] std::string_view misspelt_long_option(std::string_view argument);

}  // namespace pravel
