#pragma once

#include <string>

#include "cli/conversion_options.h"
#include "run/run_report.h"

namespace pravel {

// Converts every input document, in order: without --jobs each by one office start in the
// sandbox itself, its output live; with --jobs by that many offices in profiles below it (both
// run/batch_run.h). Returns 0, or the exit status of the first failure (24 profile, 35 no office,
// 10 no PDF); other failures arrive as exceptions.
[[nodiscard]] int convert_documents(const ConversionOptions& options,
                                    const std::string& sandbox_dir);

// The same, telling each document's outcome to `reporter` at its place in the run instead of
// printing its lines (the office's own output, the trace and the --keep-going summary still go
// to standard error).
[[nodiscard]] int convert_documents(const ConversionOptions& options,
                                    const std::string& sandbox_dir, RunReporter& reporter);

}  // namespace pravel
