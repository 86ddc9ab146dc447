#include "exec/owner_watch.h"

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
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
// Sent to the watchdog when its parent, the child, ends.
constexpr int kParentEndSignal = SIGUSR1;
void note_parent_end(int /*signal*/) {}
// This process's id as the child saw its parent, and the argument that marks the child's tree.
pid_t g_owner = 0;
const char* g_marker = nullptr;
constexpr char kMarkerPrefix[] = "-env:UserInstallation=";
char g_arguments[16384];
pid_t g_swept[kMaxMembers];
std::size_t g_swept_count = 0;

bool is_member(pid_t pid) {
    for (std::size_t i = 0; i < g_member_count; ++i) {
        if (g_members[i] == pid) return true;
    }
    return false;
}

// Appends `text` to the path being built in `path` (of `size` bytes) at `at`.
void append(char* path, std::size_t size, std::size_t& at, const char* text) {
    for (const char* c = text; *c != '\0' && at < size - 1; ++c) path[at++] = *c;
    path[at] = '\0';
}

// The state letter and the parent of a process or thread from its stat file ("/proc/PID/stat"
// or "/proc/PID/task/TID/stat"); false when it is gone.
bool read_stat(const char* path, char& state, pid_t& ppid) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    // "pid (name) state ppid ...": the name may itself hold spaces and parentheses.
    std::size_t end = static_cast<std::size_t>(got);
    while (end > 0 && text[end - 1] != ')') --end;
    std::size_t i = end + 3;  // past ") S "
    if (end == 0 || i >= static_cast<std::size_t>(got)) return false;
    state = text[end + 1];
    ppid = 0;
    for (; i < static_cast<std::size_t>(got) && text[i] >= '0' && text[i] <= '9'; ++i) {
        ppid = ppid * 10 + (text[i] - '0');
    }
    return true;
}

// The parent of the process named `pid_text` in /proc, or -1.
pid_t parent_of(const char* pid_text) {
    char path[64] = "/proc/";
    std::size_t at = 6;
    append(path, sizeof path, at, pid_text);
    append(path, sizeof path, at, "/stat");
    char state = 0;
    pid_t ppid = -1;
    return read_stat(path, state, ppid) ? ppid : -1;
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

// Calls visit(name, id) for every entry of the directory `path` named by a process or thread id
// (/proc, /proc/PID/task), read with system calls into g_entries; false when it cannot be opened.
// No visit may list a directory itself.
template <typename Visit>
bool for_each_numbered_entry(const char* path, Visit visit) {
    const int directory = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return false;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, directory, g_entries, sizeof g_entries);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(g_entries + at);
            at += entry->d_reclen;
            const pid_t id = pid_of(entry->d_name);
            if (id > 0) visit(entry->d_name, id);
        }
    }
    ::close(directory);
    return true;
}

// One pass over /proc: stops every process whose parent is a member and adds it; true when
// any was added.
bool add_children_of_members() {
    bool added = false;
    const pid_t self = ::getpid();
    for_each_numbered_entry("/proc", [&](const char* name, pid_t pid) {
        if (pid == self || is_member(pid)) return;
        const pid_t ppid = parent_of(name);
        if (ppid <= 0 || !is_member(ppid) || g_member_count >= kMaxMembers) return;
        ::kill(pid, SIGSTOP);
        g_members[g_member_count++] = pid;
        added = true;
    });
    return added;
}

// Writes `pid` in decimal into `text` (at least 12 bytes).
void format_pid(pid_t pid, char* text) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0 && count < 11);
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
}

// True when every thread of `pid` is stopped or has ended (or the process is gone): it cannot be
// inside a fork any more, so all its children are in /proc. A stop signal takes effect on each
// thread on its way out of the kernel, not when kill() returns: a thread of the office launcher
// may still be creating the real office meanwhile.
bool is_settled(pid_t pid) {
    char dir[64] = "/proc/";
    std::size_t at = 6;
    char number[12];
    format_pid(pid, number);
    append(dir, sizeof dir, at, number);
    append(dir, sizeof dir, at, "/task");
    bool settled = true;
    for_each_numbered_entry(dir, [&](const char* name, pid_t /*thread*/) {
        char path[96];
        std::size_t length = 0;
        append(path, sizeof path, length, dir);
        append(path, sizeof path, length, "/");
        append(path, sizeof path, length, name);
        append(path, sizeof path, length, "/stat");
        char state = 0;
        pid_t ppid = 0;
        if (read_stat(path, state, ppid) && state != 'T' && state != 't' && state != 'Z' &&
            state != 'X') {
            settled = false;
        }
    });
    return settled;
}

bool all_members_settled() {
    for (std::size_t i = 0; i < g_member_count; ++i) {
        if (!is_settled(g_members[i])) return false;
    }
    return true;
}

long long monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the process named `pid_text` in /proc has an argument equal to g_marker.
bool carries_marker(const char* pid_text) {
    char path[64] = "/proc/";
    std::size_t at = 6;
    append(path, sizeof path, at, pid_text);
    append(path, sizeof path, at, "/cmdline");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, g_arguments, sizeof g_arguments - 1);
    ::close(fd);
    if (got <= 0) return false;
    g_arguments[got] = '\0';
    for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
        const char* argument = g_arguments + start;
        std::size_t length = 0;
        while (argument[length] != '\0') ++length;
        std::size_t i = 0;
        while (g_marker[i] != '\0' && g_marker[i] == argument[i]) ++i;
        if (g_marker[i] == '\0' && argument[i] == '\0') return true;
        start += length + 1;
    }
    return false;
}

bool was_swept(pid_t pid) {
    for (std::size_t i = 0; i < g_swept_count; ++i) {
        if (g_swept[i] == pid) return true;
    }
    return false;
}

// Kills what of the tree the walk from its root could not reach: a process whose parent ended
// first is a child of some reaper now, but still carries the office's profile argument.
void kill_marked_processes() {
    if (g_marker == nullptr) return;
    const pid_t self = ::getpid();
    for (int pass = 0; pass < 10; ++pass) {
        bool killed = false;
        const bool listed = for_each_numbered_entry("/proc", [&](const char* name, pid_t pid) {
            if (pid == self || was_swept(pid) || !carries_marker(name)) return;
            ::kill(pid, SIGKILL);
            if (g_swept_count < kMaxMembers) g_swept[g_swept_count++] = pid;
            killed = true;
        });
        if (!listed || !killed) return;
    }
}

// The pipe ends while this process is still exiting, before the kernel has handed its children
// to a reaper and checked their process group. Stopping an office before that check makes the
// group an orphaned one with stopped members, and the kernel then sends it SIGHUP and SIGCONT:
// the launcher dies of the SIGHUP, its office is left to the reaper, and the stops are undone.
void wait_until_owner_has_exited(pid_t watched) {
    char number[12];
    format_pid(watched, number);
    const long long deadline = monotonic_ms() + 2000;
    while (parent_of(number) == g_owner && monotonic_ms() < deadline) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// Stops `root` (this watchdog's parent) and its descendants, so that none can fork meanwhile,
// then kills them all.
void end_tree(pid_t root) {
    // Once the root has ended its id may be another process's: only the marked ones are left.
    if (::getppid() != root) {
        kill_marked_processes();
        return;
    }
    ::kill(root, SIGSTOP);
    g_members[g_member_count++] = root;
    // The tree is whole once a pass finds no new child while every member is settled; a member
    // that never settles (an uninterruptible sleep) holds the kill up for two seconds at most.
    const long long deadline = monotonic_ms() + 2000;
    long pause_ns = 1000000;
    for (;;) {
        if (add_children_of_members()) continue;
        if (all_members_settled() || monotonic_ms() >= deadline) break;
        const timespec pause{0, pause_ns};
        ::nanosleep(&pause, nullptr);
        if (pause_ns < 8000000) pause_ns *= 2;
    }
    for (std::size_t i = g_member_count; i > 0; --i) ::kill(g_members[i - 1], SIGKILL);
    kill_marked_processes();
}

}  // namespace

int owner_watch_descriptor() noexcept {
    // A forked copy of this process (one that does not go on to an execve) holds both ends of
    // its parent's pipe: it must not keep the parent's watchdogs waiting, and its own children
    // need a pipe that ends with it.
    static std::mutex guard;
    static pid_t made_by = 0;
    static int ends[2] = {-1, -1};
    const std::lock_guard<std::mutex> lock(guard);
    if (made_by != ::getpid()) {
        for (int& end : ends) {
            if (end >= 0) ::close(end);
            end = -1;
        }
        // The write end stays open until this process ends; no child keeps it past its execve.
        if (::pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
        made_by = ::getpid();
    }
    return ends[0];
}

pid_t start_owner_watch_in_child(int descriptor, char* const* argv) noexcept {
    if (descriptor < 0) return -1;
    const pid_t watched = ::getpid();
    const pid_t owner = ::getppid();
    const pid_t watchdog = ::fork();
    if (watchdog != 0) return watchdog;  // the child goes on to its execve
    // The child's end is told by a signal that only interrupts the wait below: a launcher can
    // die before its office (of the kernel's SIGHUP, see wait_until_owner_has_exited), and the
    // watchdog must then still see whether this process has ended too.
    sigset_t parent_end;
    ::sigemptyset(&parent_end);
    ::sigaddset(&parent_end, kParentEndSignal);
    ::sigprocmask(SIG_BLOCK, &parent_end, nullptr);
    struct sigaction note {};
    note.sa_handler = note_parent_end;
    ::sigemptyset(&note.sa_mask);
    ::sigaction(kParentEndSignal, &note, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGHUP, &ignore, nullptr);
    ::prctl(PR_SET_PDEATHSIG, kParentEndSignal);
    g_owner = owner;
    for (char* const* argument = argv; argument != nullptr && *argument != nullptr; ++argument) {
        std::size_t i = 0;
        while (kMarkerPrefix[i] != '\0' && kMarkerPrefix[i] == (*argument)[i]) ++i;
        if (kMarkerPrefix[i] == '\0') g_marker = *argument;
    }
    // Holding the caller's streams would keep a reader of them waiting; holding the pipe's
    // write end would keep the watchdog from ever seeing the end.
    if (::syscall(SYS_close_range, 0U, static_cast<unsigned>(descriptor) - 1U, 0U) != 0 ||
        ::syscall(SYS_close_range, static_cast<unsigned>(descriptor) + 1U, ~0U, 0U) != 0) {
        for (int fd = 0; fd < 1024; ++fd) {
            if (fd != descriptor) ::close(fd);
        }
    }
    sigset_t waiting;
    ::sigprocmask(SIG_SETMASK, nullptr, &waiting);
    ::sigdelset(&waiting, kParentEndSignal);
    pollfd pipe_end{descriptor, POLLIN, 0};
    // Nothing ever writes to the pipe: it becomes readable when this process has ended.
    while (::getppid() == watched && ::ppoll(&pipe_end, 1, nullptr, &waiting) < 0) {
    }
    pipe_end.revents = 0;
    if (::poll(&pipe_end, 1, 0) <= 0) ::_exit(0);  // the child ended, this process lives on
    wait_until_owner_has_exited(watched);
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

pid_t start_owner_watch_in_child(int /*descriptor*/, char* const* /*argv*/) noexcept { return -1; }

void end_owner_watch(pid_t /*watchdog*/) noexcept {}

#endif

}  // namespace pravel
