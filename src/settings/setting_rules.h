#pragma once

#include <optional>
#include <string>

#include "settings/document_settings.h"

namespace pravel {

// The front a line names the settings for, each in its own spelling: the command line's
// options, POST /convert's fields, the Gotenberg route's fields.
enum class SettingFront { command_line, convert_form, gotenberg_route };

// The first combination of `settings` that cannot be written as asked, as one line naming both
// sides and why (a setting the installed office lacks, two settings that exclude each other, a
// setting whose output the PDF level forbids); nothing when the settings can be obeyed. Every
// front refuses such a request before any office sees it: the command line with status 10, the
// routes with 400.
[[nodiscard]] std::optional<std::string> refused_combination(const DocumentSettings& settings,
                                                             SettingFront front);

}  // namespace pravel
