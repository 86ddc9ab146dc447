#pragma once

#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// The checks of a document's own bytes before an office is started for it: a packaged format
// that its file cannot hold (convert/package_check.h), a ZIP archive that would expand past
// the bounds (convert/archive_expansion.h), a CSV larger than a sheet (convert/table_limits.h). False after the line of the first that fails.
[[nodiscard]] bool check_document_contents(const ConversionOptions& options,
                                           const std::string& input);

}  // namespace pravel
