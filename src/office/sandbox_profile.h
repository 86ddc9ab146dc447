#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/file_lock.h"
#include "common/temp_files.h"
#include "trace/failure.h"

namespace pravel {

// Installs the export defaults (user/registrymodifications.xcu) and the conversion macro
// (user/Scripts/python/loConvert.py) into the sandbox. The defaults are written only if nothing
// exists at their path (the office keeps its settings there); a macro file with other content
// than this program's macro is replaced, anything else at its path is left alone. Nothing failed
// when both are in place; status 24 (cause "profile") with the line naming the sandbox when one
// could not be written. Prints nothing.
[[nodiscard]] Failure install_sandbox_profile(const std::filesystem::path& sandbox);

// install_sandbox_profile for a caller that keeps no record: its failure's line is written at
// once on the diagnostic stream; 0, or 24.
[[nodiscard]] int prepare_sandbox_profile(const std::filesystem::path& sandbox);

// One profile serves one office at a time: a second office on it fails to start. Runs that share
// a --sandbox (or, with --jobs, one of its office profiles) take turns: this waits, after one
// line saying so, while another run holds `sandbox`. Where no lock can be made (e.g. a sandbox
// that cannot be written) the result holds nothing and the run goes on unlocked, to meet the
// profile's own errors. Once the lock is held, what a run that was killed (and so could not clean
// up) left in `sandbox` is removed, after one line naming it: its payloads with their PDFs and
// result files, and its temporary and job folders. Only a run holding the lock makes them, so
// none of them can belong to a run still going.
[[nodiscard]] std::unique_ptr<FileLock> lock_sandbox(const std::filesystem::path& sandbox);

// The office's own temporary folder (its TMPDIR), inside the profile so that what the office
// leaves there goes with the profile; a kept --sandbox gets a new one per run, removed after it.
// Nothing when it cannot be made: the office then uses the usual one.
[[nodiscard]] std::unique_ptr<TempDirectory> make_office_temporary_directory(
    const std::filesystem::path& sandbox);

// When a new profile (one without "user") is seeded from the prepared profile of its office.
enum class ProfileSeeding {
    now,             // before the run's offices start
    at_first_start,  // by the caller, when its office is known (the run without --jobs)
    none,            // never: there is no office (nor are the export defaults and the macro put in)
};

// A profile as a run holds it for its offices, one office at a time.
struct HeldProfile {
    std::unique_ptr<FileLock> lock;             // see lock_sandbox
    std::unique_ptr<TempDirectory> office_tmp;  // see make_office_temporary_directory
    bool unseeded = false;                      // new, with its seeding left to the first start
    int status = 0;  // prepare_sandbox_profile's; nothing after it is made when not 0
};

// Locks `sandbox` (lock_sandbox), seeds a new profile from the prepared one of `office` as
// `seeding` says, installs the export defaults and the macro (prepare_sandbox_profile) and makes
// the office's temporary folder.
[[nodiscard]] HeldProfile hold_profile(const std::filesystem::path& sandbox,
                                       const std::string& office, ProfileSeeding seeding);

}  // namespace pravel
