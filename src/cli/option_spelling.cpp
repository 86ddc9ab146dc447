#include "cli/option_spelling.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "cli/option_table.h"

namespace pravel {

namespace {

constexpr std::size_t kMostEdits = 2;

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the table at a time: row[j] is the distance between the first i bytes of a and
    // the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string_view misspelt_long_option(std::string_view argument) {
    if (argument.size() < 2 || argument.substr(0, 2) != "--") return {};
    std::string_view nearest;
    std::size_t nearest_distance = kMostEdits + 1;
    for (const OptionRow& option : option_table()) {
        // "--" alone ends the options; it is no name one misspells.
        if (option.name.size() <= 2 || option.name.substr(0, 2) != "--") continue;
        // Lengths that differ by more than the bound cannot be within it.
        const std::size_t longer = std::max(argument.size(), option.name.size());
        const std::size_t shorter = std::min(argument.size(), option.name.size());
        if (longer - shorter > kMostEdits) continue;
        const std::size_t distance = edit_distance(argument, option.name);
        if (distance == 0) return {};
        if (distance < nearest_distance) {
            nearest = option.name;
            nearest_distance = distance;
        }
    }
    return nearest;
}

}  // namespace pravel
