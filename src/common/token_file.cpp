/*
 * Reads a one-line secret from a file and turns a bad file into a PravelException with the
 * command-line exit code. Both functions go through open_regular_file and read_rest and keep what
 * stands before the first '\n'. A token is then trimmed on both sides, while credentials must
 * first pass a permission check and keep their spaces, which may belong to the password.
 */
#include "common/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/file_io.h"
#include "trace/pravel_exception.h"

namespace pravel {

std::string read_token_file(const std::string& path, const char* tag) {
    const RegularFile opened = open_regular_file(path, O_RDONLY);
    if (!opened.regular && opened.error == 0) {
        throw PravelException(
            std::string(tag) + "the token file '" + path + "' is not a regular file",
            kExitCommandLine);
    }
    std::string text;
    // An open error and a failed read both end as empty text, so one message below serves them; a
    // file of zero bytes gets it too.
    if (opened.regular && !read_rest(opened.fd.get(), text)) text.clear();
    const std::string line = text.substr(0, text.find('\n'));
    if (text.empty()) {
        throw PravelException(std::string(tag) + "cannot read the token file '" + path + "'",
                              kExitCommandLine);
    }
    const char* space = " \t\r\n\v\f";
    const std::size_t first = line.find_first_not_of(space);
    const std::string token = first == std::string::npos
                                  ? std::string()
                                  : line.substr(first, line.find_last_not_of(space) - first + 1);
    if (token.empty()) {
        throw PravelException(
            std::string(tag) + "the token file '" + path + "' holds no token on its first line",
            kExitCommandLine);
    }
    return token;
}

std::string read_credentials_file(const std::string& path, const char* tag) {
    const auto refuse = [&](const std::string& why) {
        throw PravelException(std::string(tag) + "the credentials file '" + path + "' " + why,
                              kExitCommandLine);
    };
    const RegularFile opened = open_regular_file(path, O_RDONLY);
    if (!opened.regular) refuse(opened.error == 0 ? "is not a regular file" : "cannot be read");
    struct stat status {};
    // Asks the open descriptor, not the path, so the mode belongs to the very file that is read
    // below.
    if (::fstat(opened.fd.get(), &status) != 0) refuse("cannot be read");
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        refuse(std::string("can be read by group or others (mode ") + mode +
               "); allow its owner only: chmod 600 '" + path + "'");
    }
    std::string text;
    if (!read_rest(opened.fd.get(), text)) refuse("cannot be read");
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first colon decides: "user:x:y" and "user:" pass, while ":x" is refused for its empty
    // name.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        refuse("holds no \"user:password\" on its first line");
    }
    return line;
}

}  // namespace pravel
