#include "common/token_file.h"

#include <fcntl.h>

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

}  // namespace pravel
