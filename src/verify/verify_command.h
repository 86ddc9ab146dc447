#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "verify/verify_profile.h"

namespace pravel {

// The exit statuses of pravel-verify.
inline constexpr int kVerifyPassed = 0;
inline constexpr int kVerifyFailed = 1;      // a file failed a profile
inline constexpr int kVerifyUnreadable = 2;  // a file could not be read or checked; a usage error

enum class VerifyOutput { lines, explain, json };

// What pravel-verify was asked to do.
struct VerifyOptions {
    std::vector<std::string> files;
    std::optional<Profile> profile;  // none: the profiles each file claims
    VerifyOutput output = VerifyOutput::lines;
    std::size_t jobs = 0;  // 0: one per processor
};

// One file's outcome as pravel-verify prints it: its text (one line per profile, with
// --explain the failed rules below) and what it adds to the exit status.
struct FileOutcome {
    std::string text;
    int status = kVerifyPassed;
};

// Checks `path` as `options` say; never throws: a file that cannot be read or checked, or that
// claims no profile when none is given, gives an error line and kVerifyUnreadable.
[[nodiscard]] FileOutcome verify_file(const std::string& path, const VerifyOptions& options);

// pravel-verify's whole run: parses `argc`/`argv`, checks the files (options.jobs at a time),
// prints each file's outcome in argument order on standard output and returns the exit status.
// `banner` is what --version prints.
[[nodiscard]] int run_verify(int argc, char** argv, const char* banner);

}  // namespace pravel
