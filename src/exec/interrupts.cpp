#include "exec/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "exec/process_tree.h"

namespace pravel {

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How long the clean-up waits for a launch under way to report its process.
constexpr std::chrono::milliseconds kLaunchGrace{5000};

// Written once before the clean-up thread exists, only read afterwards (also between fork and
// execve, where nothing but async-signal-safe reads may happen).
sigset_t g_mask_before;
sigset_t g_handled;
std::atomic<bool> g_installed{false};
// Set by keep_signal_mask_for_exec: g_mask_before holds the mask to put back in a started child.
std::atomic<bool> g_mask_kept{false};
// Set as soon as the clean-up thread has taken a signal.
std::atomic<bool> g_interrupted{false};

}  // namespace

// The processes that the clean-up ends. Its mutex is taken by the clean-up and never given back,
// which is what makes every later registration call wait for good.
class ProcessRegistry {
  public:
    static ProcessRegistry& instance() {
        // Never destroyed: the clean-up may run while static objects are destroyed at exit.
        static ProcessRegistry* const registry = new ProcessRegistry;
        return *registry;
    }

    void add(WatchedProcess* process) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_members.insert(process);
    }

    void remove(WatchedProcess* process) noexcept {
        try {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_members.erase(process);
        } catch (...) {
            // Only a broken mutex throws here, and a destructor calls this: nothing better to do.
        }
    }

    // Wakes the clean-up waiting for a launch to report its process (or its failure).
    void launch_reported() noexcept {
        try {
            const std::lock_guard<std::mutex> lock(m_launch_mutex);
        } catch (...) {
            // The clean-up then sees the report when its wait's bound comes.
        }
        m_launch_reported.notify_all();
    }

    // Ends every registered process tree and keeps the mutex locked for good.
    void kill_all_and_hold() noexcept {
        try {
            m_mutex.lock();
        } catch (...) {
            return;
        }
        std::vector<ProcessRecord> killed;
        for (WatchedProcess* process : m_members) {
            // A launch under way reports its process in a moment (or fails and ends).
            wait_for_launch(*process);
            const pid_t pid = process->m_pid.load(std::memory_order_acquire);
            if (process->m_ended.load() || pid <= 0) continue;
            const std::vector<ProcessRecord> tree = kill_process_tree({pid, process->m_start_time});
            try {
                killed.insert(killed.end(), tree.begin(), tree.end());
            } catch (...) {
            }
        }
        // Offices whose launcher has ended are children of this process now (see
        // adopt_orphaned_descendants), no longer below a registered process.
        const std::vector<ProcessRecord> adopted = kill_children_of_this_process();
        try {
            killed.insert(killed.end(), adopted.begin(), adopted.end());
        } catch (...) {
        }
        wait_until_ended(killed, kKillGrace);
    }

  private:
    // A launch under way reports its process in a moment, or fails and ends.
    void wait_for_launch(const WatchedProcess& process) noexcept {
        const auto reported = [&process] {
            return process.m_ended.load() || process.m_pid.load(std::memory_order_acquire) != 0;
        };
        try {
            std::unique_lock<std::mutex> lock(m_launch_mutex);
            (void)m_launch_reported.wait_for(lock, kLaunchGrace, reported);
        } catch (...) {
        }
    }

    std::mutex m_mutex;
    std::set<WatchedProcess*> m_members;
    // Apart from m_mutex, which the clean-up keeps: a launch reports to it while it waits.
    std::mutex m_launch_mutex;
    std::condition_variable m_launch_reported;
};

namespace {

// The clean-up runs on a thread of its own rather than in a signal handler: ending a process
// tree reads /proc and removing a sandbox walks directories, neither of which is
// async-signal-safe, and the registries need locks. sigwait on a thread is the portable way to
// take the signals synchronously.
void wait_for_interrupt(sigset_t signals, InterruptCleanup on_interrupt) {
    int signal = 0;
    while (::sigwait(&signals, &signal) != 0) {
    }
    g_interrupted.store(true);
    ProcessRegistry::instance().kill_all_and_hold();
    if (on_interrupt != nullptr) on_interrupt();

    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached: the default action of these signals ends the process
}

bool is_ignored(int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) return false;
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void install_interrupt_handling(InterruptCleanup on_interrupt) {
    sigset_t signals;
    sigemptyset(&signals);
    bool any = false;
    for (const int signal : kInterruptSignals) {
        if (is_ignored(signal)) continue;
        sigaddset(&signals, signal);
        any = true;
    }
    if (!any) return;
    if (::pthread_sigmask(SIG_BLOCK, &signals, &g_mask_before) != 0) return;
    g_handled = signals;
    g_installed.store(true);
    try {
        std::thread(wait_for_interrupt, signals, on_interrupt).detach();
    } catch (...) {
        // No thread, no clean-up: the signals keep their ordinary effect.
        g_installed.store(false);
        ::pthread_sigmask(SIG_SETMASK, &g_mask_before, nullptr);
    }
}

void restore_signal_mask_for_exec() noexcept {
    if (g_installed.load() || g_mask_kept.load()) {
        ::sigprocmask(SIG_SETMASK, &g_mask_before, nullptr);
    }
}

void keep_signal_mask_for_exec(const sigset_t& mask) noexcept {
    g_mask_before = mask;
    g_mask_kept.store(true);
}

void wait_while_interrupted() noexcept {
    if (!g_installed.load()) return;
    // A signal taken by the clean-up thread, or one still pending for it: the clean-up ends the
    // process, so this thread must not get there first by a normal exit.
    bool interrupted = g_interrupted.load();
    sigset_t pending;
    if (!interrupted && ::sigpending(&pending) == 0) {
        for (const int signal : kInterruptSignals) {
            if (sigismember(&g_handled, signal) == 1 && sigismember(&pending, signal) == 1) {
                interrupted = true;
            }
        }
    }
    if (!interrupted) return;
    for (;;) ::pause();
}

WatchedProcess::WatchedProcess() { ProcessRegistry::instance().add(this); }

WatchedProcess::~WatchedProcess() { ended(); }

void WatchedProcess::started(pid_t pid) noexcept {
    m_start_time = record_process(pid).start_time;
    m_pid.store(pid, std::memory_order_release);
    ProcessRegistry::instance().launch_reported();
}

void WatchedProcess::ended() noexcept {
    if (m_ended.exchange(true)) return;
    ProcessRegistry& registry = ProcessRegistry::instance();
    registry.launch_reported();
    registry.remove(this);
}

}  // namespace pravel
