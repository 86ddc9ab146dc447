/*
 * Formats one random 64-bit number as hex without leading zeros, giving 1 to 16 digits: 255
 * becomes "ff".
 */
#include "common/random_name.h"

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>

namespace pravel {

std::string random_name_part() {
    std::mt19937_64 engine(std::random_device("/dev/urandom")());
    std::uniform_int_distribution<std::uint64_t> distribution{
        0, std::numeric_limits<std::uint64_t>::max()};
    std::ostringstream hex;
    hex << std::hex << distribution(engine);
    return hex.str();
}

}  // namespace pravel
