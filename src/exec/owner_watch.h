#pragma once

#include <sys/types.h>

namespace pravel {

// An office must never outlive this process, also when this process is killed by SIGKILL and
// cleans nothing up. PR_SET_PDEATHSIG alone does not do it: it holds for the process started,
// but the office launcher forks the real office (soffice.bin), and a forked child loses it. So
// every child gets a tiny watchdog of its own: a forked copy of the child, made just before the
// child's execve, that blocks reading a pipe whose write end only this process holds. When this
// process ends, however it ends, the read returns and the watchdog ends the child's whole tree.
// The watchdog itself ends with the child (it is the child's child, told by PR_SET_PDEATHSIG),
// unless this process has ended as well. It waits until this process has quite exited before it
// stops anything (see owner_watch.cpp on the kernel's SIGHUP to an orphaned process group).

// The read end of that pipe, made on the first call in this process (before the fork; a forked
// copy of this process makes a pipe of its own); -1 where it cannot be made or on systems other
// than Linux, and the children then go unwatched.
[[nodiscard]] int owner_watch_descriptor() noexcept;

// In a new child between fork and execve: forks its watchdog and returns its id; -1 (and no
// watchdog) when `descriptor` is -1 or the fork fails. `argv` is the argument list the child is
// about to run (null-terminated, it must stay valid until the execve): when it holds an office
// profile argument (-env:UserInstallation=URL), the watchdog also kills every process carrying
// that same argument, which reaches an office whose launcher ended before the walk of the tree
// could. Async-signal-safe.
[[nodiscard]] pid_t start_owner_watch_in_child(int descriptor, char* const* argv) noexcept;

// After a child has been reaped: ends and reaps its watchdog when this process adopted it
// (exec/process_tree.h, adopt_orphaned_descendants), so that not even a zombie is left. A
// watchdog that is not this process's child is left alone: its id may already be another
// process's. Does nothing for -1.
void end_owner_watch(pid_t watchdog) noexcept;

}  // namespace pravel
