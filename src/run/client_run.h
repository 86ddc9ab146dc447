#pragma once

#include <string>

#include "cli/conversion_options.h"
#include "run/progress_line.h"
#include "run/run_report.h"

namespace pravel {

// Converts options.input_files through the pravel-server at options.server, writing the PDFs as
// convert_documents does: each document passes the same checks before it is sent and the same
// placement after its PDF came back into a file below `scratch_dir`, under the same names, with
// the same outcome told to `reporter` and the same statuses. Up to options.jobs requests are
// under way at once (one without --jobs); the PDFs are claimed in command-line order. A server
// that cannot be reached, refuses the token, stays busy or fails ends the run at once, with
// --keep-going too: PravelException (30) with one line naming the server, after the requests
// under way have ended; the PDFs placed before stay. A URL that is no http or https address, or
// a token file that cannot be read: PravelException (10) before any request. While the run
// waits for a document's answer, `progress` (unless null) names it.
[[nodiscard]] int convert_through_server(const ConversionOptions& options,
                                         const std::string& scratch_dir, RunReporter& reporter,
                                         ProgressLine* progress = nullptr);

}  // namespace pravel
