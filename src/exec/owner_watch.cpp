#include "exec/owner_watch.h"

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#endif

namespace pravel {

#ifdef __linux__

namespace {

// Everything below runs in the watchdog, a fork of a possibly multi-threaded process: no
// allocation, no locks, no stdio, only system calls and arithmetic on static storage.

constexpr std::size_t kMaxMembers = 4096;
pid_t g_members[kMaxMembers];
std::size_t g_member_count = 0;
char g_entries[8192];

bool is_member(pid_t pid) {
    for (std::size_t i = 0; i < g_member_count; ++i) {
        if (g_members[i] == pid) return true;
    }
    return false;
}

// The parent of `pid` from /proc/PID/stat, or -1.
pid_t parent_of(const char* pid_text) {
    char path[64] = "/proc/";
    std::size_t at = 6;
    for (const char* c = pid_text; *c != '\0' && at < sizeof path - 6; ++c) path[at++] = *c;
    for (const char* c = "/stat"; *c != '\0'; ++c) path[at++] = *c;
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    // "pid (name) state ppid ...": the name may itself hold spaces and parentheses.
    std::size_t end = static_cast<std::size_t>(got);
    while (end > 0 && text[end - 1] != ')') --end;
    std::size_t i = end + 3;  // past ") S "
    if (end == 0 || i >= static_cast<std::size_t>(got)) return -1;
    pid_t ppid = 0;
    for (; i < static_cast<std::size_t>(got) && text[i] >= '0' && text[i] <= '9'; ++i) {
        ppid = ppid * 10 + (text[i] - '0');
    }
    return ppid;
}

pid_t pid_of(const char* name) {
    pid_t pid = 0;
    if (*name == '\0') return 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

// One pass over /proc: stops every process whose parent is a member and adds it; true when
// any was added.
bool add_children_of_members() {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    bool added = false;
    const pid_t self = ::getpid();
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, g_entries, sizeof g_entries);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(g_entries + at);
            at += entry->d_reclen;
            const pid_t pid = pid_of(entry->d_name);
            if (pid <= 0 || pid == self || is_member(pid)) continue;
            const pid_t ppid = parent_of(entry->d_name);
            if (ppid <= 0 || !is_member(ppid) || g_member_count >= kMaxMembers) continue;
            ::kill(pid, SIGSTOP);
            g_members[g_member_count++] = pid;
            added = true;
        }
    }
    ::close(proc);
    return added;
}

// Stops `root` and its descendants, so that none can fork meanwhile, then kills them all.
void end_tree(pid_t root) {
    // The watchdog ends with `root` otherwise, and would leave the rest of the tree stopped.
    ::prctl(PR_SET_PDEATHSIG, 0);
    ::kill(root, SIGSTOP);
    g_members[g_member_count++] = root;
    // A few passes: a process forked while a pass ran is found by the next one.
    for (int pass = 0; pass < 50 && add_children_of_members(); ++pass) {
    }
    for (std::size_t i = g_member_count; i > 0; --i) ::kill(g_members[i - 1], SIGKILL);
}

}  // namespace

int owner_watch_descriptor() noexcept {
    static const int descriptor = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        // The write end stays open until this process ends; no child keeps it past its execve.
        return fds[0];
    }();
    return descriptor;
}

pid_t start_owner_watch_in_child(int descriptor) noexcept {
    if (descriptor < 0) return -1;
    const pid_t watched = ::getpid();
    const pid_t watchdog = ::fork();
    if (watchdog != 0) return watchdog;  // the child goes on to its execve
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watched) ::_exit(0);  // the child has ended already
    // Holding the caller's streams would keep a reader of them waiting; holding the pipe's
    // write end would keep the watchdog from ever seeing the end.
    if (::syscall(SYS_close_range, 0U, static_cast<unsigned>(descriptor) - 1U, 0U) != 0 ||
        ::syscall(SYS_close_range, static_cast<unsigned>(descriptor) + 1U, ~0U, 0U) != 0) {
        for (int fd = 0; fd < 1024; ++fd) {
            if (fd != descriptor) ::close(fd);
        }
    }
    char byte = 0;
    while (::read(descriptor, &byte, 1) < 0 && errno == EINTR) {
    }
    // The owner has ended: nothing else ever writes to or closes the pipe.
    end_tree(watched);
    ::_exit(0);
}

void end_owner_watch(pid_t watchdog) noexcept {
    if (watchdog <= 0) return;
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(watchdog, &status, WNOHANG);
    } while (result == -1 && errno == EINTR);
    if (result != 0) return;  // reaped now, or not this process's child
    // Unreaped, so the id is still the watchdog's.
    ::kill(watchdog, SIGKILL);
    while (::waitpid(watchdog, &status, 0) == -1 && errno == EINTR) {
    }
}

#else

int owner_watch_descriptor() noexcept { return -1; }

pid_t start_owner_watch_in_child(int /*descriptor*/) noexcept { return -1; }

void end_owner_watch(pid_t /*watchdog*/) noexcept {}

#endif

}  // namespace pravel
