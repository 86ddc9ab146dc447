#include "exec/exec_test_helpers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace pravel::test {

namespace {

void write_all(int fd, const std::string& text) {
    std::string::size_type done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::string::size_type>(n);
    }
}

std::string run_body(const std::function<std::string()>& body, const passwd* user) {
    if (user != nullptr) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
            ::setuid(user->pw_uid) != 0) {
            return "cannot switch to the user nobody";
        }
    }
    try {
        return body();
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    } catch (...) {
        return "exception: unknown";
    }
}

}  // namespace

std::string in_forked_process(const std::function<std::string()>& body, bool as_nobody) {
    const passwd* user = nullptr;
    if (as_nobody) {
        user = ::getpwnam("nobody");
        if (user == nullptr) throw std::runtime_error("no user nobody");
    }
    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::close(fds[0]);
        write_all(fds[1], run_body(body, user));
        ::close(fds[1]);
        // No exit handlers: they belong to the test process.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buffer, static_cast<std::string::size_type>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result +=
            "\n[the forked process ended abnormally, raw status " + std::to_string(status) + "]";
    }
    return result;
}

}  // namespace pravel::test
