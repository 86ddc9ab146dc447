#pragma once

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace pravel::test {

// The output levels as -f names them, each with the level claim the office writes for it.
inline const char* const kOfficeLevels[] = {"PDF", "PDFA", "PDFA2", "PDFA3", "PDFUA", "PDFA2UA"};

// The corpus document the PDF tests start from, as the real office writes it at `level` (a
// value of -f): the file the test run's fixture made (PRAVEL_OFFICE_PDFS), or, for a test run
// on its own, one converted once in this process.
[[nodiscard]] std::filesystem::path office_pdf(const std::string& level);

// Runs a command-line tool (qpdf, pdfinfo, pdfdetach) as a user would; its standard output.
[[nodiscard]] std::string tool_output(const std::vector<std::string>& argv);

}  // namespace pravel::test
