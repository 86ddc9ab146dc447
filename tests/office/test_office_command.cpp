/*
 * Checks how the directory of the office's Python is found from the path of soffice, and how an
 * environment is changed so that this Python comes first. Both tests build a pretend installation
 * from one-line shell scripts in a scratch directory, so no real office is needed. The first
 * compares the answers for several layouts; the second sets variables in this process, copies its
 * environment and looks at the copy after the change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "office/office_command.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

// Adds the owner's rights to those the file already has. Callers pass paths whose directories do
// not exist yet and leave making them to write_file.
void make_executable(const fs::path& path) {
    test::write_file(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A distribution's build embeds the system's Python, PREFIX/bin of PREFIX/lib/libreoffice; an
// office with a Python of its own names that Python's home in its loader's settings.
TEST(OfficePythonDirectoryTest, TheSystemsPythonBesideTheInstallationUnlessItBringsItsOwn) {
    const test::ScratchDir scratch;
    const fs::path system = scratch / "usr";
    make_executable(system / "lib" / "libreoffice" / "program" / "soffice");
    make_executable(system / "bin" / "python3");
    // Creating a symlink does not create its parent directory, so the link's folder has to be
    // there first.
    fs::create_directories(scratch / "bin");
    fs::create_symlink(system / "lib" / "libreoffice" / "program" / "soffice",
                       scratch / "bin" / "soffice");

    const fs::path bundled = scratch / "opt" / "office";
    make_executable(bundled / "program" / "soffice");
    test::write_file(bundled / "program" / "pythonloader.unorc",
                     "[Bootstrap]\nPYUNO_LOADER_PYTHONHOME=$ORIGIN/python-core-3.8.18\n");
    // A python3 close to the bundled office, which must not be picked up: the expected answer for
    // that office stays empty.
    make_executable(scratch / "opt" / "bin" / "python3");

    const struct {
        fs::path office;
        std::string directory;
    } cases[] = {
        {system / "lib" / "libreoffice" / "program" / "soffice", (system / "bin").string()},
        // Found by a link elsewhere on PATH: the installation is where the link leads.
        {scratch / "bin" / "soffice", (system / "bin").string()},
        {bundled / "program" / "soffice", ""},
        {scratch / "missing" / "soffice", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(office_python_directory(c.office.string()), c.directory) << c.office;
    }
}

// Searches the entries one by one and gives a marker for an absent name, so that a removed
// variable can be told from one set to an empty value.
std::string value_of(const boost::process::environment& environment, const std::string& name) {
    for (const auto& entry : environment) {
        if (entry.get_name() == name) return entry.to_string();
    }
    return "(unset)";
}

TEST(UseOfficePythonTest, RemovesTheCallersInterpreterVariablesAndPutsTheOfficesPythonFirst) {
    const test::ScratchDir scratch;
    const fs::path system = scratch / "usr";
    make_executable(system / "lib" / "libreoffice" / "program" / "soffice");
    make_executable(system / "bin" / "python3");
    const std::string office = (system / "lib" / "libreoffice" / "program" / "soffice").string();
    const std::string python = (system / "bin").string();
    // The first PATH gains the directory in front; the second already begins with it and must come
    // out unchanged, not with the directory twice.
    const struct {
        std::string path;
        std::string expected_path;
    } cases[] = {
        {"/venv/bin:/usr/bin", python + ":/venv/bin:/usr/bin"},
        {python + ":/venv/bin", python + ":/venv/bin"},
    };
    for (const auto& c : cases) {
        // Holds the settings until the end of the loop's pass, so that each case starts from the
        // process's own variables again.
        std::vector<std::unique_ptr<test::ScopedEnvironment>> set;
        set.push_back(std::make_unique<test::ScopedEnvironment>("PATH", c.path));
        for (const char* name :
             {"PYTHONHOME", "PYTHONPATH", "PYTHONPLATLIBDIR", "PYTHONEXECUTABLE"}) {
            set.push_back(std::make_unique<test::ScopedEnvironment>(name, "/other"));
        }
        set.push_back(std::make_unique<test::ScopedEnvironment>("PYTHONSTARTUP", "/startup.py"));
        // A copy, so it has to be taken after the variables above are set; the call below changes
        // the copy alone.
        boost::process::environment environment = boost::this_process::environment();
        use_office_python(environment, office);
        EXPECT_EQ(value_of(environment, "PATH"), c.expected_path);
        for (const char* name :
             {"PYTHONHOME", "PYTHONPATH", "PYTHONPLATLIBDIR", "PYTHONEXECUTABLE"}) {
            EXPECT_EQ(value_of(environment, name), "(unset)") << name;
        }
        // Read only by an interactive interpreter: the caller's own.
        EXPECT_EQ(value_of(environment, "PYTHONSTARTUP"), "/startup.py");
    }
}

}  // namespace
}  // namespace pravel
