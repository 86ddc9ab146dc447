#pragma once

// Helpers for the file-utility tests: running a piece of code in a forked child (with tracing on,
// or without root's privileges) and a directory on a second filesystem.

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "support/test_support.h"
#include "trace/trace.h"

namespace pravel::test {

enum class Trace { off, on };
enum class Privileges { unchanged, unprivileged };

struct ChildResult {
    int status = -1;     // 0 when the body ran; 125 when the child could not drop privileges
    std::string report;  // what the body returned, or "exception: " + the text it threw
    std::string err;     // what the body wrote to std::cerr
};

// True when the child of run_in_child can run without root's privileges.
inline bool can_run_unprivileged() { return geteuid() != 0 || can_drop_privileges(); }

// Runs `body` in a forked child with std::cerr captured. The trace switch cannot be turned off
// again, so tests with tracing on run it only in a child and the test process stays quiet.
// Privileges::unprivileged switches the child to "nobody" when the test runs as root. The body
// must not use gtest assertions (a child's failures would be lost): it returns a report.
inline ChildResult run_in_child(Trace trace, Privileges privileges,
                                const std::function<std::string()>& body) {
    std::optional<passwd> nobody;
    if (privileges == Privileges::unprivileged && geteuid() == 0) {
        const passwd* entry = getpwnam("nobody");
        if (entry == nullptr) throw std::runtime_error("no user nobody");
        nobody = *entry;
    }
    int fds[2];
    if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        close(fds[0]);
        if (nobody && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                       setuid(nobody->pw_uid) != 0)) {
            _exit(125);
        }
        if (trace == Trace::on) enable_trace();
        std::string report;
        std::string err;
        {
            const CerrCapture capture;
            try {
                report = body();
            } catch (const std::exception& e) {
                report = std::string("exception: ") + e.what();
            } catch (...) {
                report = "exception: unknown";
            }
            err = capture.text();
        }
        const std::string message = report + '\0' + err;
        for (std::size_t done = 0; done < message.size();) {
            const ssize_t put = write(fds[1], message.data() + done, message.size() - done);
            if (put <= 0) _exit(124);
            done += static_cast<std::size_t>(put);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string message;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        message.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    ChildResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    const auto split = message.find('\0');
    result.report = message.substr(0, split);
    if (split != std::string::npos) result.err = message.substr(split + 1);
    return result;
}

// A fresh directory on another filesystem than the system's temporary directory (a tmpfs at
// /dev/shm where there is one), removed at the end; `available()` is false when there is none.
class OtherFilesystemDir {
  public:
    OtherFilesystemDir() {
        struct stat shm {};
        struct stat tmp {};
        const std::string temp = std::filesystem::temp_directory_path().string();
        if (stat("/dev/shm", &shm) != 0 || stat(temp.c_str(), &tmp) != 0 ||
            shm.st_dev == tmp.st_dev) {
            return;
        }
        std::string pattern = "/dev/shm/pravel-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_path = pattern;
        std::filesystem::permissions(m_path, std::filesystem::perms::all);
    }
    ~OtherFilesystemDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    OtherFilesystemDir(const OtherFilesystemDir&) = delete;
    OtherFilesystemDir& operator=(const OtherFilesystemDir&) = delete;

    [[nodiscard]] bool available() const { return !m_path.empty(); }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// The stream form of a path, as diagnostic lines write it.
inline std::string quoted_form(const std::filesystem::path& path) {
    std::ostringstream text;
    text << path;
    return text.str();
}

// The system's text for an error number, as the diagnostic lines carry it.
inline std::string error_text(int error_number) {
    return std::generic_category().message(error_number);
}

}  // namespace pravel::test
