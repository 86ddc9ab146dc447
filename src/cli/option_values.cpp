/*
 * Turns the text of a size, digits with an optional unit, into a number of bytes, or into nothing
 * when it is malformed or too large.
 */
#include "cli/option_values.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pravel {

std::optional<std::uint64_t> size_value(const std::string& value) {
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
    std::string unit = value.substr(digits);
    for (const char* tail : {"iB", "B"}) {
        const std::size_t length = std::strlen(tail);
        // The unit must be longer than the tail, so a lone "B" survives and means bytes. "2GiB" is
        // cut to "G", giving shift 30 and 2147483648.
        if (unit.size() > length && strcasecmp(unit.c_str() + unit.size() - length, tail) == 0) {
            unit.resize(unit.size() - length);
            break;
        }
    }
    int shift = -1;
    if (unit.empty() || strcasecmp(unit.c_str(), "B") == 0) shift = 0;
    if (unit.size() == 1) {
        const char* const units = "KMGT";
        const char* found = std::strchr(units, std::toupper(static_cast<unsigned char>(unit[0])));
        if (found != nullptr) shift = 10 * static_cast<int>(found - units + 1);
    }
    errno = 0;
    const unsigned long long number =
        digits == 0 ? 0 : std::strtoull(value.substr(0, digits).c_str(), nullptr, 10);
    // The test for a negative shift must come before the shift by it.
    if (digits == 0 || shift < 0 || errno == ERANGE || number > (~0ULL >> shift)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number) << shift;
}

}  // namespace pravel
