#pragma once

#include <string>

namespace pravel {

// A part for a name no other process guesses: lowercase hex of a uniform 64-bit value from
// /dev/urandom, unpadded. Seeded per call, so that forked processes do not repeat each other.
[[nodiscard]] std::string random_name_part();

}  // namespace pravel
