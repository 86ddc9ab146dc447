#pragma once

#include <signal.h>

namespace pravel {

// A child that the system reaps by itself (SIGCHLD ignored, e.g. inherited so from the caller,
// or SA_NOCLDWAIT) leaves no status to collect. While an instance lives, SIGCHLD has its default
// action if it had one of those; the destructor puts the previous setting back. Otherwise the
// disposition is never touched.
class ChildStatusKept {
  public:
    ChildStatusKept() {
        struct sigaction current {};
        if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
        const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
        if (!ignored && (current.sa_flags & SA_NOCLDWAIT) == 0) return;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        if (::sigaction(SIGCHLD, &fallback, nullptr) != 0) return;
        m_saved = current;
        m_replaced = true;
    }
    ~ChildStatusKept() {
        if (m_replaced) ::sigaction(SIGCHLD, &m_saved, nullptr);
    }
    ChildStatusKept(const ChildStatusKept&) = delete;
    ChildStatusKept& operator=(const ChildStatusKept&) = delete;

  private:
    struct sigaction m_saved {};
    bool m_replaced = false;
};

}  // namespace pravel
