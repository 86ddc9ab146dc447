#pragma once

namespace pravel {

// An office must never outlive this process, also when this process is killed by SIGKILL and
// cleans nothing up. PR_SET_PDEATHSIG alone does not do it: it holds for the process started,
// but the office launcher forks the real office (soffice.bin), and a forked child loses it. So
// every child gets a tiny watchdog of its own: a forked copy of the child, made just before the
// child's execve, that blocks reading a pipe whose write end only this process holds. When this
// process ends, however it ends, the read returns and the watchdog ends the child's whole tree.
// The watchdog itself ends with the child (it is the child's child, with PR_SET_PDEATHSIG).

// The read end of that pipe, made on the first call (before the fork); -1 where it cannot be
// made or on systems other than Linux, and the children then go unwatched.
[[nodiscard]] int owner_watch_descriptor() noexcept;

// In a new child between fork and execve: forks its watchdog. Async-signal-safe; does nothing
// when `descriptor` is -1 or the fork fails.
void start_owner_watch_in_child(int descriptor) noexcept;

}  // namespace pravel
