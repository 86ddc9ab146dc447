#pragma once

#include <filesystem>
#include <string>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// Mends what the office writes wrong for the level asked and that is mended without rendering
// again, in the level's file form; a file that needs no mend is not rewritten. Failed (status
// 10, cause "not-placed", one tagged line naming `input`) when a mend was needed and the file
// could not be written; with --trace, a line names each mend made.
[[nodiscard]] Failure mend_office_pdf(const DocumentSettings& settings, const std::string& input,
                                      const std::filesystem::path& pdf);

}  // namespace pravel
