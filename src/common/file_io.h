#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/file_descriptor.h"

namespace pravel {

// Throws PravelException (code 21) when the input does not exist, cannot be looked up (a loop
// of symbolic links, a name too long) or may not be read.
void check_input_file(const std::filesystem::path& path);
// The same for another file the run reads as it reads its input, `role` naming it in the
// messages as "input file" does ("attached file").
void check_readable_file(const std::filesystem::path& path, const std::string& role);

// Creates the directory and its missing ancestors; PravelException (code 10) when it cannot.
void ensure_target_directory(const std::filesystem::path& directory);

// Writes exactly `length` bytes, creating missing parent directories (a failure there throws
// std::filesystem::filesystem_error). False when the file cannot be opened or written; errno
// then tells why.
[[nodiscard]] bool write_file(const std::filesystem::path& path, const void* bytes,
                              std::uint32_t length);

// The file's bytes, unchanged; nothing when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// A file named for reading or writing whole (a report, a token file), opened only when it is a
// regular file: a FIFO would hold the open or the reading until another process came, a device
// or a directory is no such file.
struct RegularFile {
    FileDescriptor fd;     // open when the name is a regular file (or was created as one)
    bool regular = false;  // false with fd closed: the name is something else
    int error = 0;         // the errno of a failed open (fd closed, regular false)
};

// Opens `path` with `flags` (O_CREAT with `mode` creates it), never blocking on a FIFO. O_TRUNC
// in `flags` empties the file only once it is known to be a regular one. The descriptor comes
// back blocking and close-on-exec.
[[nodiscard]] RegularFile open_regular_file(const std::filesystem::path& path, int flags,
                                            mode_t mode = 0666);

// Writes all `size` bytes of `data` to `fd`, again after short writes and interrupts; false, with
// errno telling why (ENOSPC for a file that takes no more), when it takes them not whole.
[[nodiscard]] bool write_whole(int fd, const char* data, std::size_t size);

// Whether `error` (an errno value) says a file system has no room (or no quota) left.
[[nodiscard]] bool is_no_space(int error);

// Appends what is left to read from `fd` to `text`; false (errno telling why) on a read error.
[[nodiscard]] bool read_rest(int fd, std::string& text);

// Copies the file's bytes to the trace (trace/trace.h write_diagnostic_text), unchanged; one
// untagged line if it cannot be opened. The caller checks is_trace_enabled.
void dump_file_to_trace(const std::filesystem::path& path);

}  // namespace pravel
