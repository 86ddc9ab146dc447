#pragma once

#include <exception>
#include <string>

namespace pravel {

// Exit statuses the program ends with.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitCommandLine = 10,  // also: target directory not creatable, all output names taken
    kExitNoPdf = 10,        // the macro left no temporary PDF
    kExitInputFile = 21,
    kExitProfileNotWritable = 24,
    kExitOther = 30,
    kExitNoOffice = 35,
};

// The program's one exception type. `message` is the complete text to print (module tag
// included); `exit_code` is the status main() returns for it.
class PravelException : public std::exception {
  public:
    PravelException(std::string message, int exit_code)
        : message(std::move(message)), exit_code(exit_code) {}

    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
    int exit_code;
};

}  // namespace pravel
