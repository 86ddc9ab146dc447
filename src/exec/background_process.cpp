#include "exec/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/process/exception.hpp>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "common/file_descriptor.h"
#include "exec/owner_watch.h"
#include "exec/process_tree.h"

namespace pravel {

namespace {

[[noreturn]] void throw_process_error(int error, const char* what) {
    throw boost::process::process_error(std::error_code(error, std::system_category()), what);
}

int wait_retrying(pid_t pid, int* status, int flags) {
    for (;;) {
        const pid_t result = ::waitpid(pid, status, flags);
        if (result != -1 || errno != EINTR) return result;
    }
}

// The NUL-ended array execve takes, pointing into `strings`, which must outlive it.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> environment_strings(const boost::process::environment& environment) {
    std::vector<std::string> strings;
    for (const auto& entry : environment) {
        strings.push_back(entry.get_name() + "=" + entry.to_string());
    }
    return strings;
}

// Not open when `output_file` is empty.
FileDescriptor open_output(const std::filesystem::path& output_file) {
    FileDescriptor output;
    if (!output_file.empty()) {
        output.reset(::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        if (!output.is_open()) throw_process_error(errno, "cannot open the output file");
    }
    return output;
}

// What the child writes to its report pipe: the watchdog's id always, then errno if the execve
// failed.
struct LaunchReport {
    pid_t watchdog = -1;
    int error = 0;
};
static_assert(sizeof(LaunchReport) == sizeof(pid_t) + sizeof(int));

// Between fork and execve: only async-signal-safe calls.
[[noreturn]] void run_child(int owner_watch, char* const* argv, char* const* envp,
                            const FileDescriptor& output, int report_fd) {
    restore_signal_mask_for_exec();
    const pid_t watchdog = start_owner_watch_in_child(owner_watch, argv);
    if (::write(report_fd, &watchdog, sizeof watchdog) < 0) {
        // Then the watchdog is only reaped with the run's other adopted processes.
    }
    if (!output.is_open() ||
        (::dup2(output.get(), STDOUT_FILENO) >= 0 && ::dup2(output.get(), STDERR_FILENO) >= 0)) {
        ::execve(argv[0], argv, envp);
    }
    const int error = errno;
    if (::write(report_fd, &error, sizeof error) < 0) {
        // Nothing more to do: the parent then sees the child end with 127.
    }
    ::_exit(127);
}

// Reads the report until the child's execve (or end) closes the pipe; how many bytes came.
std::size_t read_launch_report(int fd, LaunchReport& report) {
    std::size_t have = 0;
    while (have < sizeof report) {
        const ssize_t got =
            ::read(fd, reinterpret_cast<char*>(&report) + have, sizeof report - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    return have;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const boost::process::environment& environment,
                                     const std::filesystem::path& output_file) {
    // Everything the child needs is prepared before the fork: between fork and execve only
    // async-signal-safe calls are allowed.
    if (program.empty()) throw_process_error(ENOENT, "execve failed");
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    const std::vector<char*> argv = c_strings(argv_strings);
    std::vector<std::string> envp_strings = environment_strings(environment);
    const std::vector<char*> envp = c_strings(envp_strings);
    const FileDescriptor output = open_output(output_file);
    // The child reports a failed execve through this close-on-exec pipe; a successful one
    // closes it, and the parent reads nothing.
    int fds[2];
    if (::pipe(fds) != 0) throw_process_error(errno, "pipe failed");
    const FileDescriptor report_read(fds[0]);
    FileDescriptor report_write(fds[1]);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);

    const int owner_watch = owner_watch_descriptor();
    const pid_t pid = ::fork();
    if (pid < 0) throw_process_error(errno, "fork() failed");
    if (pid == 0) run_child(owner_watch, argv.data(), envp.data(), output, report_write.get());
    m_pid = pid;
    m_watched.started(pid);
    // The child is not reaped before this, so the id cannot be another process's yet.
    m_pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    report_write.reset();

    LaunchReport report;
    const std::size_t have = read_launch_report(report_read.get(), report);
    if (have >= sizeof report.watchdog) m_watchdog = report.watchdog;
    if (have == sizeof report) {
        int status = 0;
        wait_retrying(m_pid, &status, 0);
        end_owner_watch(m_watchdog);
        m_ended = true;
        m_watched.ended();
        throw_process_error(report.error, "execve failed");
    }
}

BackgroundProcess::~BackgroundProcess() { kill_tree(); }

void BackgroundProcess::record(int status) {
    end_owner_watch(m_watchdog);
    m_ended = true;
    m_watched.ended();
    if (WIFEXITED(status)) {
        m_exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_end_signal = WTERMSIG(status);
    }
}

bool BackgroundProcess::poll() {
    if (m_ended) return true;
    int status = 0;
    const pid_t result = wait_retrying(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        record(status);
    } else if (result < 0) {
        // Not ours to wait for any more (ECHILD): it cannot be running as our child.
        m_ended = true;
        m_watched.ended();
    }
    return m_ended;
}

void BackgroundProcess::kill_tree(AdoptedOrphans adopted) noexcept {
    if (m_ended || m_pid <= 0) return;
    std::error_code ignored;
    const std::vector<ProcessRecord> descendants = kill_process_tree(m_pid, ignored, adopted);
    int status = 0;
    if (wait_retrying(m_pid, &status, 0) == m_pid) {
        record(status);
    } else {
        m_ended = true;
        m_watched.ended();
    }
    wait_until_ended(descendants, kKillGrace);
}

}  // namespace pravel
