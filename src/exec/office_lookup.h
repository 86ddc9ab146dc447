#pragma once

#include <string>
#include <vector>

#include "trace/failure.h"

namespace pravel {

// The macOS application-bundle locations of the office, in the order they are preferred.
const std::vector<std::string>& default_office_candidates();

// Whether a lookup that finds no office prints the not-found line: a caller that only wants to
// know about the office, not to start it, leaves that line to the one that starts it.
enum class NotFoundLine { print, quiet };

// The office executable to start: the first existing fixed candidate, else the first "soffice"
// on PATH that is an executable regular file. Empty (after printing the not-found line, unless
// quiet) when there is none. Throws std::filesystem::filesystem_error when a candidate cannot be
// examined.
[[nodiscard]] std::string find_office_executable(NotFoundLine not_found = NotFoundLine::print);

// The same with the candidates and the environment (NAME=VALUE entries, in stored order) given,
// for tests.
[[nodiscard]] std::string find_office_executable(const std::vector<std::string>& candidates,
                                                 const std::vector<std::string>& environment,
                                                 NotFoundLine not_found = NotFoundLine::print);

// That no office was found: status 35, cause "no-office", the not-found line.
[[nodiscard]] Failure office_not_found();

}  // namespace pravel
