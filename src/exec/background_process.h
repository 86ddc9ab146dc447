#pragma once

#include <sys/types.h>

#include <boost/process/environment.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "exec/interrupts.h"
#include "exec/process_tree.h"

namespace pravel {

// A child that runs while the caller goes on with other work (several at once), with its standard
// output and standard error appended to a file of its own, so that the lines of concurrent
// children never mix with each other or with the caller's; or sharing this process's streams
// (exec_cli runs its one child so). It runs `program` (no
// shell, no PATH search) with argv = program + args and exactly `environment`, in this process's
// working directory and process group (so Ctrl-C reaches it). Owns the child: the destructor
// kills and reaps it, with every process it started, if it still runs. While it runs it is
// registered for the clean-up after an interrupt, and it starts with the signal mask the program
// had before that clean-up was installed (exec/interrupts.h).
class BackgroundProcess {
  public:
    // Throws boost::process::process_error ("execve failed: ...", "fork() failed") when the child
    // cannot be started; nothing is left running then. An empty `output_file`: the child shares
    // this process's standard output and standard error.
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const boost::process::environment& environment,
                      const std::filesystem::path& output_file);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // True once the child has ended (it is then reaped); never blocks. A stopped child counts as
    // running.
    [[nodiscard]] bool poll();

    // Kills the child and all its descendants and reaps the child; waits briefly for the
    // descendants to be gone (a zombie counts as gone). Does nothing if the child has ended.
    // Orphans this process adopted are not counted as the child's (with several children they
    // cannot be told apart, see kill_adopted_orphans) unless `adopted` says they are its, which
    // only the only child of this process may.
    void kill_tree(AdoptedOrphans adopted = AdoptedOrphans::ignored) noexcept;

    [[nodiscard]] pid_t pid() const { return m_pid; }
    // Readable once the child has ended (a pidfd), for a caller that sleeps until then
    // (exec/event_wait.h) instead of polling; -1 where the kernel has no pidfds.
    [[nodiscard]] int end_fd() const { return m_pidfd.get(); }
    // The child's watchdog (exec/owner_watch.h), a child of the child; -1 when it has none.
    [[nodiscard]] pid_t watchdog() const { return m_watchdog; }
    // After the end: the exit code, or -1 when a signal ended the child (see end_signal()).
    [[nodiscard]] int exit_code() const { return m_exit_code; }
    [[nodiscard]] int end_signal() const { return m_end_signal; }

  private:
    void record(int status);

    WatchedProcess m_watched;  // registered before the launch, see WatchedProcess
    pid_t m_pid = -1;
    FileDescriptor m_pidfd;
    pid_t m_watchdog = -1;  // see exec/owner_watch.h; reaped with the child when adopted
    bool m_ended = false;
    int m_exit_code = -1;
    int m_end_signal = 0;
};

}  // namespace pravel
