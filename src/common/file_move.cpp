/*
 * Moves a file by one directory operation where possible (a rename, or a hard link when nothing
 * may be replaced) and otherwise by copying its bytes. The source is removed only after the link
 * or the copy has reported no error, so a failed copy leaves it in place. Failures that matter to
 * the user are appended to the caller's `lines`; a failed fast path is only traced, because the
 * copy may still succeed.
 */
#include "common/file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/file_descriptor.h"
#include "common/interrupt_removal.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

// Call it directly after the failing call, before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

void trace_fast_path(const fs::path& source, const fs::path& destination) {
    if (!is_trace_enabled()) return;
    trace_line(kCommonTag, "trying an 'atomic fast path' rename from: ", fs::absolute(source),
               " to: ", fs::absolute(destination));
}

void trace_fast_path_failed(const fs::path& source, const std::error_code& error) {
    trace_line(kCommonTag, "'fast path' failed to rename ", source, ": ", error.message(),
               ". trying to use a copy-and-delete fallback ...");
}

// A failure here shows as the failure of the copy that follows.
void create_parent_directories(const fs::path& destination) {
    if (destination.parent_path().empty()) return;
    std::error_code ignored;
    fs::create_directories(destination.parent_path(), ignored);
}

std::string copy_failure_line(const fs::path& source, const std::error_code& error) {
    std::ostringstream line;
    line << kCommonTag << "failed to copy " << source << ": " << error.message() << "\n";
    return line.str();
}

// The destination already holds the file, so a source that cannot be removed is only told.
void remove_source(const fs::path& source, std::string& lines) {
    std::error_code error;
    fs::remove(source, error);
    if (error) {
        std::ostringstream line;
        line << kCommonTag << "failed to remove " << source << ": " << error.message() << "\n";
        lines += line.str();
    }
}

// Copies until read reports the end of the file. A write may take less than it was given: with
// 65536 bytes read and 40000 written, the inner loop goes on at offset 40000 with the other 25536.
std::error_code copy_bytes(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            done += put;
        }
    }
}

// Copies source into a destination that is created here and must not exist yet, with the
// source's permissions. A destination left incomplete by a failure is removed again.
MoveOutcome copy_to_new_file(const fs::path& source, const fs::path& destination,
                             std::error_code& error) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open()) {
        error = last_error();
        return MoveOutcome::failed;
    }
    struct stat info {};
    // Asked of the descriptor rather than the name, so the type and permissions are those of the
    // very file being read, even if the name changes meanwhile.
    if (::fstat(in.get(), &info) != 0) {
        error = last_error();
        return MoveOutcome::failed;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return MoveOutcome::failed;
    }
    // O_EXCL makes the check for an existing name and the creation one step. The file stays
    // readable and writable by its owner alone until its content is complete.
    FileDescriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!out.is_open()) {
        if (errno == EEXIST) return MoveOutcome::destination_taken;
        error = last_error();
        return MoveOutcome::failed;
    }
    // An interrupt during the copy must not leave half a file under the user's name.
    const RemovedOnInterrupt partial(destination);
    error = copy_bytes(in.get(), out.get());
    // fchmod is not subject to the umask, unlike the mode given to open. The mask keeps the nine
    // permission bits and drops set-user-ID, set-group-ID and sticky: 04755 becomes 0755.
    if (!error && ::fchmod(out.get(), info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
        error = last_error();
    }
    // Some file systems report a failed write only at close, so its error counts as a failed copy
    // and the source is kept.
    if (!error) error = out.close();
    if (error) {
        // Does nothing if the close above was what failed, as `out` has already given up its
        // descriptor.
        out.close();
        ::unlink(destination.c_str());
        return MoveOutcome::failed;
    }
    return MoveOutcome::moved;
}

}  // namespace

bool move_file(const fs::path& source, const fs::path& destination, fs::copy_options options,
               std::string& lines) {
    trace_fast_path(source, destination);
    std::error_code rename_error;
    fs::rename(source, destination, rename_error);
    if (!rename_error) return true;
    trace_fast_path_failed(source, rename_error);

    create_parent_directories(destination);
    // With none, copy_file would report an existing destination as an error, while the rename
    // tried above would have replaced it.
    if (options == fs::copy_options::none) options = fs::copy_options::overwrite_existing;
    std::error_code copy_error;
    fs::copy_file(source, destination, options, copy_error);
    if (copy_error) {
        lines += copy_failure_line(source, copy_error);
        return false;
    }
    remove_source(source, lines);
    return true;
}

MoveOutcome move_file_no_replace(const fs::path& source, const fs::path& destination,
                                 std::string& lines) {
    trace_fast_path(source, destination);
    // A hard link claims the name atomically and fails when anything is there already.
    std::error_code link_error;
    fs::create_hard_link(source, destination, link_error);
    if (!link_error) {
        // Both names now refer to the same file, so dropping the source name completes the move
        // without copying a byte.
        remove_source(source, lines);
        return MoveOutcome::moved;
    }
    if (link_error == std::errc::file_exists) return MoveOutcome::destination_taken;
    trace_fast_path_failed(source, link_error);

    // A missing parent directory makes the link fail too. Once it is created, the file is copied;
    // the link is not tried again.
    create_parent_directories(destination);
    std::error_code copy_error;
    const MoveOutcome outcome = copy_to_new_file(source, destination, copy_error);
    // A destination that appeared since the link attempt adds no line: the outcome alone tells the
    // caller, and the source stays.
    if (outcome == MoveOutcome::failed) lines += copy_failure_line(source, copy_error);
    if (outcome == MoveOutcome::moved) remove_source(source, lines);
    return outcome;
}

}  // namespace pravel
