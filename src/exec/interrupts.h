#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>

namespace pravel {

// What the clean-up after SIGINT, SIGTERM or SIGHUP does besides ending the offices: removing
// the temporary files. It runs on the clean-up thread, not in a signal handler.
using InterruptCleanup = void (*)() noexcept;

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, except those the caller left ignored
// (a nohup'ed run stays immune), and waits for them on a thread of its own. Call it first in
// main, before any other thread exists: threads inherit the mask, so the signals reach only that
// thread. On a signal it ends every registered process tree, calls `on_interrupt`, and then ends
// the process by the same signal with its default action, so the caller sees 128 + its number.
// From the moment a signal arrives, every registration call and wait_while_interrupted block
// for good: no thread starts an office or goes on to a normal exit meanwhile. Without this
// call, nothing is blocked and nothing is cleaned up. Call at most once.
void install_interrupt_handling(InterruptCleanup on_interrupt);

// Puts back, in a new process between fork and execve, the signal mask the program had before
// install_interrupt_handling blocked the signals, so that started programs see them as before.
// Async-signal-safe; does nothing when the handling was never installed.
void restore_signal_mask_for_exec() noexcept;

// For a program that blocks the interrupt signals itself and waits for them on a thread of its
// own, instead of installing this handling (the service, which drains its requests before it
// ends): `mask`, the mask it had before it blocked them, is what restore_signal_mask_for_exec
// then puts back, so that the offices it starts can be interrupted and ended as usual. Call it
// before any thread exists and before install_interrupt_handling, if that is called at all.
void keep_signal_mask_for_exec(const sigset_t& mask) noexcept;

// Returns at once, unless a signal has arrived for the clean-up: then it never returns (the
// clean-up ends the process by the signal). Call it before ending the process normally.
void wait_while_interrupted() noexcept;

// Registers one started process and its descendants for the clean-up. Made before the launch,
// so that a signal arriving during the launch finds it: the clean-up then waits (a bounded
// time) for started() or for the registration to end.
class WatchedProcess {
  public:
    WatchedProcess();
    // Ends the registration (see ended()).
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // The launch gave this process.
    void started(pid_t pid) noexcept;
    // The process has been waited for: the clean-up leaves it alone. Blocks for good once the
    // clean-up has begun. Further calls do nothing.
    void ended() noexcept;

  private:
    friend class ProcessRegistry;
    std::atomic<pid_t> m_pid{0};
    std::atomic<bool> m_ended{false};
    unsigned long long m_start_time = 0;  // written before m_pid
};

}  // namespace pravel
