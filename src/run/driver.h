#pragma once

#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// Converts every input document, in order, each by one office run in the sandbox. Returns 0, or
// the exit status of the first failure (24 profile, 35 no office, 10 no PDF); other failures
// arrive as exceptions.
[[nodiscard]] int convert_documents(const ConversionOptions& options,
                                    const std::string& sandbox_dir);

}  // namespace pravel
