#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pravel::test {

// The environments of a caller whose Python is not the office's, each as variables to set on
// top of the test's own: a venv made by the system's Python first on PATH (activated), another
// installation's python3 first on PATH (a stand-in script that prints its prefix, beside that
// prefix's library landmarks for every Python 3 version), and PYTHONHOME and PYTHONPATH naming
// that other installation.
struct ForeignPython {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
};

// Makes the venv and the other installation below `folder` and returns the three environments,
// and a fourth with all of them at once.
[[nodiscard]] std::vector<ForeignPython> make_foreign_pythons(const std::filesystem::path& folder);

}  // namespace pravel::test
