#pragma once

#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// The checks of a document's own bytes before an office is started for it: a packaged format
// that its file cannot hold (document/package_check.h), a ZIP archive that would expand past
// the bounds (document/archive_expansion.h), a CSV larger than a sheet (document/table_limits.h).
// The line of the first that fails (tagged, with its newline); empty when all pass.
[[nodiscard]] std::string contents_refusal(const ConversionOptions& options,
                                           const std::string& input);

}  // namespace pravel
