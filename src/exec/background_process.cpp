#include "exec/background_process.h"

#include <fcntl.h>
#include <signal.h>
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
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_strings;
    for (const auto& entry : environment) {
        environment_strings.push_back(entry.get_name() + "=" + entry.to_string());
    }
    std::vector<char*> envp;
    for (std::string& variable : environment_strings) envp.push_back(variable.data());
    envp.push_back(nullptr);

    FileDescriptor output;
    if (!output_file.empty()) {
        output.reset(::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        if (!output.is_open()) throw_process_error(errno, "cannot open the output file");
    }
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
    if (pid == 0) {
        restore_signal_mask_for_exec();
        const pid_t watchdog = start_owner_watch_in_child(owner_watch, argv.data());
        if (::write(report_write.get(), &watchdog, sizeof watchdog) < 0) {
            // Then the watchdog is only reaped with the run's other adopted processes.
        }
        if (!output.is_open() || (::dup2(output.get(), STDOUT_FILENO) >= 0 &&
                                  ::dup2(output.get(), STDERR_FILENO) >= 0)) {
            ::execve(argv[0], argv.data(), envp.data());
        }
        const int error = errno;
        if (::write(report_write.get(), &error, sizeof error) < 0) {
            // Nothing more to do: the parent then sees the child end with 127.
        }
        ::_exit(127);
    }
    m_pid = pid;
    m_watched.started(pid);
    report_write.reset();

    // The watchdog's id always, then errno if the execve failed.
    struct Report {
        pid_t watchdog = -1;
        int error = 0;
    } report;
    static_assert(sizeof(Report) == sizeof(pid_t) + sizeof(int));
    std::size_t have = 0;
    while (have < sizeof report) {
        const ssize_t got = ::read(report_read.get(), reinterpret_cast<char*>(&report) + have,
                                   sizeof report - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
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
