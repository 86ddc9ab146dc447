#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/conversion_options.h"
#include "common/private_file.h"
#include "trace/failure.h"

namespace pravel {

// The passwords of a --password-file, or why it cannot be used: failed with status 10, the cause
// "password-file" and the line that ends the run (tagged, with its newline) as `lines`.
struct PasswordFile : Failure {
    std::vector<std::string> passwords;  // one a line, in order; empty lines are skipped
};

// Reads `path`, which must be a regular file that neither its group nor others may read: a file
// of passwords open to other users is refused rather than used. A line's ending "\r" (a file
// written on Windows) is not part of its password.
[[nodiscard]] PasswordFile read_password_file(const std::string& path);

// The file that carries `passwords` to the macro: a JSON array of strings in a PrivateFile in the
// system's temporary directory. Removed with the returned object, and after an interrupt.
[[nodiscard]] std::unique_ptr<PrivateFile> make_password_carrier(
    const std::vector<std::string>& passwords);

// For a run with --password-file: reads it into `options` and makes the carrier the payloads
// name (its path in options.password_carrier). With --open-password-file or
// --owner-password-file: the first line of each, read as a password file is, becomes the value
// of its row (open_password, owner_password). Failed as read_password_file is when a file
// cannot be used or holds no password (options are then unchanged); nothing to do without the
// options.
struct RunPasswords : Failure {
    std::unique_ptr<PrivateFile> carrier;
};
[[nodiscard]] RunPasswords prepare_run_passwords(ConversionOptions& options);

}  // namespace pravel
