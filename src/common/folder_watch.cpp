/*
 * Wraps a non-blocking inotify descriptor that serves only as a wake-up signal.
 */
#include "common/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace pravel {

FolderWatch::FolderWatch(const std::filesystem::path& folder) {
    FileDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.is_open()) return;
    if (::inotify_add_watch(fd.get(), folder.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
        return;
    }
    // Kept only once the watch exists; on failure the local descriptor closes itself and fd()
    // stays -1.
    m_fd = std::move(fd);
}

void FolderWatch::drain() const noexcept {
    if (!m_fd.is_open()) return;
    alignas(inotify_event) char buffer[4096];
    // The events are discarded unread; with nothing left, the non-blocking read fails and ends the
    // loop.
    while (::read(m_fd.get(), buffer, sizeof buffer) > 0) {
    }
}

}  // namespace pravel
