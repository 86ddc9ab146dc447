/*
 * Gives tests their scratch data, child processes and probes of the running system. Commands start
 * through fork and exec with their output in temporary files, which can be polled while the
 * command runs and are read and deleted once it is reaped. Another helper forks without exec to
 * run a test body with tracing on or privileges dropped, and gets its report back through a pipe.
 * Process searches read /proc, and timed waits poll against a steady clock. Several types undo in
 * their destructor what their constructor set up.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "trace/trace.h"

namespace fs = std::filesystem;

extern char** environ;

namespace pravel::test {

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "pravel-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    m_path = pattern;
    // Unprivileged test runs must be able to reach their files.
    fs::permissions(m_path, fs::perms::all);
}

ScratchDir::~ScratchDir() {
    // There is no current test outside a running one; the folder is then removed as after a pass.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    if (info != nullptr && info->result() != nullptr && info->result()->Failed()) {
        std::cerr << "test data kept in " << m_path << '\n';
        return;
    }
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

namespace {

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is the end mark exec needs.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

// Arguments, environment and user are prepared before the fork, so a failure there throws in the
// caller, and the child has little left to do before exec.
Started::Started(const std::vector<std::string>& argv, const RunOptions& options)
    : m_timeout_seconds(options.timeout_seconds), m_program(argv.at(0)) {
    char out_template[] = "/tmp/pravel-run-out-XXXXXX";
    char err_template[] = "/tmp/pravel-run-err-XXXXXX";
    int out_fd = mkstemp(out_template);
    int err_fd = mkstemp(err_template);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    m_out_path = out_template;
    m_err_path = err_template;

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Only the first '=' separates: "A=b=c" gives the name A and the value "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.env) {
        if (value) {
            env[name] = *value;
        } else {
            // An entry without a value removes the inherited variable, which differs from setting
            // it to an empty string.
            env.erase(name);
        }
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
    std::vector<std::string> args = argv;
    auto c_args = c_strings(args);
    auto c_env = c_strings(env_strings);

    uid_t uid = 0;
    gid_t gid = 0;
    if (options.run_as_user) {
        const passwd* pw = getpwnam(options.run_as_user->c_str());
        if (pw == nullptr) throw std::runtime_error("no user " + *options.run_as_user);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }

    m_pid = fork();
    if (m_pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (m_pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Own process group, so that a timeout can end whatever the command started.
        setpgid(0, 0);
        // An ignored signal stays ignored across exec, so each of the three is set explicitly
        // instead of being inherited from the test runner.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const bool ignored =
                std::find(options.ignored_signals.begin(), options.ignored_signals.end(), signal) !=
                options.ignored_signals.end();
            struct sigaction action {};
            action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
        // Status 126 means that the child could not be set up, 127 below that exec failed.
        if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(126);
        if (options.run_as_user) {
            // The user changes last: once root is given up, the groups could no longer be changed.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
        }
        // A bare name is searched in the PATH of this process, not in one given through
        // options.env.
        if (args[0].find('/') == std::string::npos) {
            execvpe(c_args[0], c_args.data(), c_env.data());
        } else {
            execve(c_args[0], c_args.data(), c_env.data());
        }
        _exit(127);
    }
    // The child has its own copies of these descriptors; the parent reads the files by path.
    close(out_fd);
    close(err_fd);
}

// Reaps the command and collects its output once; a second call finds no process and returns a
// default result.
RunResult Started::finish() {
    RunResult result;
    if (m_pid < 0) return result;
    int raw = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(m_timeout_seconds);
    for (;;) {
        const pid_t done = waitpid(m_pid, &raw, WNOHANG);
        if (done == m_pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // The negative number addresses the process group the child made for itself, so
            // processes it started there end as well.
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, &raw, 0);
            ADD_FAILURE() << "command timed out: " << m_program;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Marks the command as reaped, so the destructor neither signals a number the kernel may have
    // reused nor deletes the files again.
    m_pid = -1;
    // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.out = read_file(m_out_path);
    result.err = read_file(m_err_path);
    unlink(m_out_path.c_str());
    unlink(m_err_path.c_str());
    return result;
}

bool Started::wait_for_error_text(const std::string& text, int timeout_seconds) {
    return wait_for_error(
        [&](const std::string& err) { return err.find(text) != std::string::npos; },
        timeout_seconds);
}

// Returns what follows `text` on its line: "port " found in "port 8080\n" gives "8080". An empty
// result means a timeout, an ended command without such a line, or nothing after the text.
std::string Started::wait_for_error_line(const std::string& text, int timeout_seconds) {
    std::string rest;
    const auto whole_line = [&](const std::string& err) {
        const std::size_t at = err.find(text);
        if (at == std::string::npos) return false;
        const std::size_t end = err.find('\n', at);
        // A line without its newline may still be growing, so it does not count yet.
        if (end == std::string::npos) return false;
        rest = err.substr(at + text.size(), end - at - text.size());
        return true;
    };
    return wait_for_error(whole_line, timeout_seconds) ? rest : std::string();
}

bool Started::wait_for_error(const std::function<bool(const std::string&)>& found,
                             int timeout_seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        // Read before the liveness check, so that text written just before the end is seen.
        if (found(read_file(m_err_path))) return true;
        // WNOWAIT leaves the ended command to finish() to reap.
        siginfo_t info{};
        // While the command runs, waitid succeeds and leaves si_pid at 0; any other outcome means
        // there is nothing more to wait for.
        if (m_pid < 0 ||
            waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
            // One more read catches text written between the read above and the end of the
            // command.
            return found(read_file(m_err_path));
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Started::error_text() const { return read_file(m_err_path); }

// Ends a command that finish() never reaped, for example when a test returned early.
Started::~Started() {
    if (m_pid > 0) {
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        unlink(m_out_path.c_str());
        unlink(m_err_path.c_str());
    }
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    return Started(argv, options).finish();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Others may read and execute the script, so commands run as another user can start it too.
void write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// A final newline adds no empty line, but inner empty lines stay: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> entries_starting_with(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start of the name.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    // Directory order is unspecified; sorting lets tests compare the result directly.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The state letter of /proc/PID/stat, or 0 when the process is gone.
char process_state(const fs::path& proc_dir) {
    std::ifstream stat(proc_dir / "stat");
    std::string content;
    std::getline(stat, content);
    // The command name stands in parentheses and may contain ')' itself, so the last one counts:
    // "12 (a) b) S 1" gives 'S'.
    auto close_paren = content.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= content.size()) return 0;
    return content[close_paren + 2];
}

template <typename Predicate>
std::vector<int> live_processes(Predicate matches) {
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = process_state(entry.path());
        // Skips processes that vanished since the listing and those that are dead but not yet
        // reaped.
        if (state == 0 || state == 'Z' || state == 'X') continue;
        if (matches(entry.path())) pids.push_back(std::stoi(name));
    }
    return pids;
}

}  // namespace

// The kernel cuts the comm of a program to 15 characters, so a longer name must be passed cut the
// same way.
std::vector<int> live_processes_named(const std::string& name) {
    return live_processes([&](const fs::path& dir) {
        std::ifstream comm(dir / "comm");
        std::string value;
        std::getline(comm, value);
        return value == name;
    });
}

// Arguments are separated by NUL bytes and compared one at a time, so `text` cannot match across
// two of them.
std::vector<int> live_processes_with_argument_containing(const std::string& text) {
    return live_processes([&](const fs::path& dir) {
        std::ifstream cmdline(dir / "cmdline", std::ios::binary);
        std::string arg;
        while (std::getline(cmdline, arg, '\0')) {
            if (arg.find(text) != std::string::npos) return true;
        }
        return false;
    });
}

bool no_process_left_with_argument_containing(const std::string& text, std::chrono::seconds limit) {
    return eventually([&] { return live_processes_with_argument_containing(text).empty(); }, limit);
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Asks once more at the deadline, so a condition that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Tracing is switched on only in the forked child and leaves this process unchanged. The child
// inherits the test's result so far, so a failure recorded before the call also makes it report
// "failed".
bool passes_with_trace_in_child(const std::function<void()>& body) {
    const ChildResult child = run_in_child(Trace::on, Privileges::unchanged, [&] {
        body();
        std::cout.flush();
        std::fflush(stdout);  // gtest writes its failures there, and the child ends by _exit
        return std::string(testing::Test::HasFailure() ? "failed" : "passed");
    });
    if (child.report != "passed") std::cerr << child.report << "\n" << child.err;
    return child.status == 0 && child.report == "passed";
}

namespace {

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)) {
    // Copied before the change, which may invalidate the pointer. A variable that was not set
    // leaves m_saved empty, and the destructor then unsets it.
    if (const char* saved = std::getenv(m_name.c_str())) m_saved = saved;
    set_environment(m_name, value);
}

ScopedEnvironment::~ScopedEnvironment() { set_environment(m_name, m_saved); }

// Swaps the stream buffer of std::cerr only; text written straight to descriptor 2 is not caught.
// Nested captures must end in reverse order.
CerrCapture::CerrCapture() : m_saved(std::cerr.rdbuf(m_buffer.rdbuf())) {}

CerrCapture::~CerrCapture() { std::cerr.rdbuf(m_saved); }

std::string CerrCapture::text() const { return m_buffer.str(); }

bool can_drop_privileges() { return geteuid() == 0 && getpwnam("nobody") != nullptr; }

// The check runs in a child because privileges dropped with setuid cannot be regained. access()
// tests the real user, which setuid called by root changes too.
bool nobody_can_run(const fs::path& program) {
    if (!can_drop_privileges()) return false;
    const ChildResult child = run_in_child(Trace::off, Privileges::unprivileged, [&] {
        return std::string(access(program.c_str(), X_OK) == 0 ? "yes" : "no");
    });
    return child.status == 0 && child.report == "yes";
}

bool can_run_unprivileged() { return geteuid() != 0 || can_drop_privileges(); }

// Runs `body` in a forked child and returns its report, its std::cerr text and its exit status. An
// exception becomes the report while the status stays 0; 125 means privileges could not be
// dropped, 124 that the pipe could not be written.
ChildResult run_in_child(Trace trace, Privileges privileges,
                         const std::function<std::string()>& body) {
    std::optional<passwd> nobody;
    if (privileges == Privileges::unprivileged && geteuid() == 0) {
        const passwd* entry = getpwnam("nobody");
        if (entry == nullptr) throw std::runtime_error("no user nobody");
        nobody = *entry;
    }
    int fds[2];
    if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    // Text still buffered at the fork would exist in both processes and could be printed twice.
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
        // A NUL separates the two parts, so the report itself must not contain one.
        const std::string message = report + '\0' + err;
        for (std::size_t done = 0; done < message.size();) {
            const ssize_t put = write(fds[1], message.data() + done, message.size() - done);
            if (put <= 0) _exit(124);
            done += static_cast<std::size_t>(put);
        }
        // _exit skips the exit handlers and destructors inherited from the test process, which
        // would otherwise clean up the parent's data.
        _exit(0);
    }
    // While the parent holds its own write end, the read loop would never see the end of the data.
    close(fds[1]);
    std::string message;
    char buffer[4096];
    // The pipe is drained before waitpid, since a child with a message larger than the pipe's
    // buffer would block in write and never exit.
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
    // Without a NUL, as when the child died early, split is npos and all that was received becomes
    // the report.
    result.report = message.substr(0, split);
    if (split != std::string::npos) result.err = message.substr(split + 1);
    return result;
}

bool set_immutable_flag(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, so the file's other attributes survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

TmpfsMount::TmpfsMount(const fs::path& directory, const std::string& size) : m_path(directory) {
    fs::create_directories(directory);
    const std::string data = "size=" + size + ",mode=1777";
    if (::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) == 0) {
        m_mounted = true;
        return;
    }
    // A failed mount does not throw: m_mounted keeps its value and the reason is stored as text.
    m_why = "cannot mount a tmpfs at " + directory.string() + " (" +
            std::generic_category().message(errno) + "; needs root)";
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH takes the mount out of the tree even while files on it are open; the directory
    // stays.
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
}

void TmpfsMount::fill(const std::string& name) const {
    const int fd = ::open((m_path / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open filler");
    const std::vector<char> zeros(4096, 0);
    // Writing until a write fails is what fills the mount. Without a mounted tmpfs, this would
    // fill the file system that holds the directory.
    while (::write(fd, zeros.data(), zeros.size()) > 0) {
    }
    ::close(fd);
}

// Binding to port 0 lets the kernel choose. The number is not reserved, as the socket is closed
// before returning, and 0 means that none was found.
int free_port() {
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socket_fd);
    return port;
}

}  // namespace pravel::test
