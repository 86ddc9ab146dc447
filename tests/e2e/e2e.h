#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace pravel::test {

inline const std::filesystem::path kPravel = PRAVEL_BINARY;
inline const std::filesystem::path kSourceDir = PRAVEL_SOURCE_DIR;
inline const std::filesystem::path kFixtures = kSourceDir / "tests" / "fixtures";
// The real-world documents the tests name, kept in the repository (tests/corpus/SOURCES.md).
inline const std::filesystem::path kCorpus = kSourceDir / "tests" / "corpus";
// The wider collection of real-world documents the measurement tests walk: the folder the build
// was configured with (PRAVEL_CORPUS_DIR, by default ../shared/corpus beside the checkout), unless
// PRAVEL_CORPUS_DIR in the environment names another. A clone of the repository alone has none;
// the tests that need it skip, naming the folder.
inline const std::filesystem::path kSharedCorpus = [] {
    const char* dir = std::getenv("PRAVEL_CORPUS_DIR");
    return std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : PRAVEL_CORPUS_DIR);
}();

// The banner line the program prints first, formed from the project's version (1.0.0 gives
// "Pravel Version 1.0.000"), newline included.
std::string banner_line();

// Runs the built program with `args`. Run as another user who may not enter the checkout, it
// runs a copy placed in the working directory. Unless the options name one, the program's cache
// directory (XDG_CACHE_HOME, where it keeps its prepared office profile) is ".cache" in the
// working directory.
RunResult pravel(const std::vector<std::string>& args, const RunOptions& options = {});

// A field of `pdfinfo` ("Pages", "Page size", "Tagged", ...), empty when missing.
std::string pdf_info(const std::filesystem::path& pdf, const std::string& field);
// The PDF's text (pdftotext -layout).
std::string pdf_text(const std::filesystem::path& pdf);
// The PDF/A part from the XMP metadata ("1" for PDF/A-1), empty for a plain PDF.
std::string pdfa_part(const std::filesystem::path& pdf);
// The lines of `text` that begin with `prefix`.
std::vector<std::string> lines_starting_with(const std::string& text, const std::string& prefix);

// A flat OpenDocument text of `paragraphs` paragraphs of made-up words, the same at every call:
// 3,000 give a PDF of about 4 MB (some 600 pages), for a folder too small to take it.
void write_long_text(const std::filesystem::path& path, int paragraphs);

// A scratch directory per test, holding the temporary directory for pravel's temporary sandbox.
// When the test ends, no office process started in it and no temporary sandbox may remain.
class EndToEndTest : public testing::Test {
  protected:
    EndToEndTest();
    void TearDown() override;

    // Working directory: the scratch directory; TMPDIR: its temporary directory; the program's
    // cache directory: its ".cache".
    [[nodiscard]] RunOptions scratch_options() const;
    // Copies a fixture to `as` (below the scratch directory unless absolute; default: its name).
    std::filesystem::path copy_fixture(const std::string& name,
                                       const std::filesystem::path& as = {});

    ScratchDir m_scratch;
    std::filesystem::path m_tmp;
};

}  // namespace pravel::test
