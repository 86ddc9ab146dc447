/*
 * Reads password files, refusing those that group or others may read, and puts what they hold into
 * the run's options. prepare_run_passwords() leads: it takes the open and owner passwords first,
 * then the list of passwords, which it also writes as a JSON array to a private temporary file.
 * Problems with a password file come back as a Failure inside the result, and the first one ends
 * the work. The result owns the temporary file's object, so it must be kept while
 * options.password_carrier is in use.
 */
#include "run/run_passwords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/file_descriptor.h"
#include "common/temp_files.h"
#include "document/macro_protocol.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {

namespace {

// Used both to name a new carrier and to find those of ended runs, so the two uses must share it.
constexpr const char* kCarrierPrefix = "pravel-passwords-";

std::string quoted(const std::string& path) { return "'" + path + "'"; }

PasswordFile refused(const std::string& path, const std::string& why) {
    PasswordFile file;
    // Sets only the Failure part of the result; the passwords stay empty.
    static_cast<Failure&>(file) = failure_of(kExitCommandLine, "password-file", kConvertTag,
                                             "the password file " + quoted(path) + " " + why);
    return file;
}

std::string error_text(int error) { return std::generic_category().message(error); }

}  // namespace

// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so that the check for a
// regular file is reached.
PasswordFile read_password_file(const std::string& path) {
    PasswordFile file;
    // Opened first and then judged, so that the file judged is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return refused(path, "cannot be read (" + error_text(errno) + ")");
    }
    const FileDescriptor owned(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return refused(path, "cannot be read (" + error_text(errno) + ")");
    }
    // A directory can be opened for reading too, so a successful open proves nothing about the
    // kind of file.
    if (!S_ISREG(status.st_mode)) {
        return refused(path, "is not a regular file");
    }
    // Mode 0640 is refused for its group read bit; 0600 and 0400 pass.
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        // The mask leaves at most four octal digits, which fit with the closing null.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return refused(path, std::string("can be read by group or others (mode ") + mode +
                                 "); allow its owner only: chmod 600 " + quoted(path));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no error of the file; the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return refused(path, "cannot be read (" + error_text(errno) + ")");
        }
        // A read may bring fewer bytes than asked for, so only 0 marks the end.
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Takes off the carriage return of a CRLF ending; spaces stay part of the password.
        // "a\r\n\nb" gives "a" and "b", the blank line being skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) file.passwords.push_back(std::move(line));
        start = end + 1;
    }
    // A file without passwords is no failure here; a caller that needs one has to check.
    return file;
}

std::unique_ptr<PrivateFile> make_password_carrier(const std::vector<std::string>& passwords) {
    std::string json = "[";
    for (std::size_t k = 0; k < passwords.size(); ++k) {
        if (k > 0) json += ", ";
        json += json_string(passwords[k]);
    }
    json += "]\n";
    const std::filesystem::path base = system_temporary_directory();
    // What a killed run left goes first: a password must not outlive its run for long.
    (void)remove_directories_of_ended_owners(base, kCarrierPrefix);
    return std::make_unique<PrivateFile>(base, kCarrierPrefix, json);
}

namespace {

// The first line of an encryption password's file.
Failure read_encryption_password(const std::string& path, SettingId id,
                                 std::map<SettingId, SettingValue>& values) {
    // No file was named: a success that leaves `values` alone.
    if (path.empty()) return {};
    PasswordFile file = read_password_file(path);
    // Only the Failure part is returned; the PasswordFile's list is dropped.
    if (file.failed()) return std::move(file);
    if (file.passwords.empty()) return refused(path, "holds no password");
    values[id] = std::move(file.passwords.front());
    return {};
}

}  // namespace

RunPasswords prepare_run_passwords(ConversionOptions& options) {
    RunPasswords run;
    // Works on a copy, so that a failure in either file leaves options.values as it was.
    std::map<SettingId, SettingValue> values = options.values;
    // The braced list is evaluated from left to right and in full: both files are read before the
    // first failure is looked for, and the open password's is told first.
    for (Failure failure :
         {read_encryption_password(options.open_password_file, SettingId::open_password, values),
          read_encryption_password(options.owner_password_file, SettingId::owner_password,
                                   values)}) {
        if (failure.failed()) {
            static_cast<Failure&>(run) = std::move(failure);
            return run;
        }
    }
    options.values = std::move(values);
    // Without a password list no carrier is made, and run.carrier stays empty.
    if (options.password_file.empty()) return run;
    PasswordFile file = read_password_file(options.password_file);
    if (file.failed()) {
        static_cast<Failure&>(run) = std::move(file);
        return run;
    }
    options.passwords = std::move(file.passwords);
    // An empty list still gives a carrier, holding "[]".
    run.carrier = make_password_carrier(options.passwords);
    options.password_carrier = run.carrier->path().string();
    return run;
}

}  // namespace pravel
