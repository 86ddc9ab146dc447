/*
 * Sets up two Pythons that are not the office's own, a real virtual environment and a fake prefix
 * whose library raises on import, and returns named sets of environment variables that lead to
 * them. The sets hold paths below `folder`, which must exist as long as they are used.
 */
#include "e2e/foreign_python.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {

std::vector<ForeignPython> make_foreign_pythons(const fs::path& folder) {
    const fs::path venv = folder / "venv";
    const RunResult made = run({"/usr/bin/python3", "-m", "venv", "--without-pip", venv.string()});
    // The ASSERT macros need a void function, so a failure is reported and the setup goes on.
    EXPECT_EQ(made.status, 0) << made.err;
    // The interpreter's search for its library stops at the first prefix holding
    // lib/pythonX.Y/os.py.
    const fs::path other = folder / "other-python";
    // Covers 3.0 to 3.20, so that an interpreter of any of these versions meets the raising os.py.
    for (int minor = 0; minor <= 20; ++minor) {
        const fs::path lib = other / "lib" / ("python3." + std::to_string(minor));
        fs::create_directories(lib);
        write_file(lib / "os.py", "raise ImportError('not the office library')\n");
    }
    fs::create_directories(other / "bin");
    write_file(other / "bin" / "python3", "#!/bin/sh\necho " + other.string() + "\n");
    fs::permissions(other / "bin" / "python3", fs::perms::owner_all, fs::perm_options::add);

    const char* path = std::getenv("PATH");
    // With PATH unset no colon is added, because an empty entry in PATH stands for the current
    // directory.
    const std::string rest = path != nullptr ? std::string(":") + path : "";
    const std::string lib311 = (other / "lib" / "python3.11").string();
    return {
        {"Venv", {{"PATH", (venv / "bin").string() + rest}, {"VIRTUAL_ENV", venv.string()}}},
        {"OtherPythonFirst", {{"PATH", (other / "bin").string() + rest}}},
        {"HomeAndPath", {{"PYTHONHOME", other.string()}, {"PYTHONPATH", lib311}}},
        {"All",
         {{"PATH", (other / "bin").string() + ":" + (venv / "bin").string() + rest},
          {"VIRTUAL_ENV", venv.string()},
          {"PYTHONHOME", other.string()},
          {"PYTHONPATH", lib311}}},
    };
}

}  // namespace pravel::test
