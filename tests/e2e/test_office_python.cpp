#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/foreign_python.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

class OfficePythonTest : public EndToEndTest {};

// Whatever Python the caller has first on PATH or in PYTHONHOME and PYTHONPATH, the office runs
// the macro in its own: one office per document and offices on lists alike.
TEST_F(OfficePythonTest, ConvertsWhateverPythonTheCallerHas) {
    const std::vector<ForeignPython> pythons = make_foreign_pythons(m_scratch / "pythons");
    copy_fixture("three-pages.fodt", "doc.fodt");
    copy_fixture("three-pages.fodg", "drawing.fodg");
    for (const ForeignPython& python : pythons) {
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
            SCOPED_TRACE(python.name + (mode.empty() ? "" : " --jobs 2"));
            const fs::path out = m_scratch / ("out-" + python.name + std::to_string(mode.size()));
            RunOptions options = scratch_options();
            for (const auto& [name, value] : python.env) options.env[name] = value;
            std::vector<std::string> args = {"doc.fodt", "drawing.fodg", "-p", out.string()};
            args.insert(args.end(), mode.begin(), mode.end());
            const RunResult r = pravel(args, options);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(pdf_info(out / "doc.pdf", "Pages"), "3") << r.err;
            EXPECT_EQ(pdf_info(out / "drawing.pdf", "Pages"), "3") << r.err;
        }
    }
}

}  // namespace
}  // namespace pravel::test
