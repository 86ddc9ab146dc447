#pragma once

#include <string>
#include <vector>

#include "cli/conversion_options.h"

namespace pravel::test {

// The options the command line gives for `arguments` and one document, a.docx: what a form's
// fields are compared with.
[[nodiscard]] ConversionOptions from_command_line(std::vector<std::string> arguments);

}  // namespace pravel::test
