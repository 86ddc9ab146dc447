#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pravel {

// The value checks of the run's options (the settings' are in settings/setting_values.h).

// A size: a whole number of bytes, or of KiB, MiB, GiB or TiB with the suffix K, M, G or T (any
// case, optionally followed by "iB" or "B"), as --max-memory and --max-expanded take it and the
// service's sizes too. Nothing when the value is no such size or does not fit in 64 bits; zero
// is a size, which the caller refuses in its own words.
[[nodiscard]] std::optional<std::uint64_t> size_value(const std::string& value);

}  // namespace pravel
