#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace pravel::test {

// The rules the validator finds broken in `pdf` under each profile it claims, "rule text".
[[nodiscard]] std::set<std::string> failed_rules(const std::filesystem::path& pdf);

}  // namespace pravel::test
