/*
 * Gives the PDF tests the office's PDF for a level, taken from a prepared folder if it is there
 * and otherwise converted by running the program, and runs command-line tools for their output.
 */
#include "pdf/office_pdfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace pravel::test {

fs::path office_pdf(const std::string& level) {
    const char* made = std::getenv("PRAVEL_OFFICE_PDFS");
    if (made != nullptr && fs::exists(fs::path(made) / (level + ".pdf"))) {
        return fs::path(made) / (level + ".pdf");
    }
    // Kept for the process's life: every test of it may read the same file.
    static const auto folder = std::make_unique<ScratchDir>();
    // Maps a level to its file, so that a second request in this process does not start the office
    // again.
    static std::map<std::string, fs::path> converted;
    if (const auto found = converted.find(level); found != converted.end()) return found->second;
    RunOptions options;
    // Keeps the child's cache inside the scratch folder and away from the user's own.
    options.env["XDG_CACHE_HOME"] = (folder->path() / ".cache").string();
    const RunResult result = run({PRAVEL_BINARY, "-f", level, "-p", folder->path().string(), "-d",
                                  level + ".pdf", PRAVEL_OFFICE_DOCUMENT},
                                 options);
    // ASSERT_EQ would not compile here, since it returns without a value.
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return converted[level] = folder->path() / (level + ".pdf");
}

std::string tool_output(const std::vector<std::string>& argv) {
    const RunResult result = run(argv);
    // qpdf says 3 for a file it could read with warnings.
    EXPECT_TRUE(result.status == 0 || result.status == 3)
        << argv.front() << " ended with " << result.status << ": " << result.err;
    return result.out;
}

}  // namespace pravel::test
