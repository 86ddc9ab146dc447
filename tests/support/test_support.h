#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pravel::test {

// A fresh directory for one test, removed at the end unless the test failed: then it is kept
// and its path printed, so the files can be looked at.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct RunOptions {
    std::optional<std::filesystem::path> cwd;
    // Variables to set (or, with std::nullopt, to remove) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::string> run_as_user;  // drop privileges to this user (needs root)
    int timeout_seconds = 600;
    // SIGINT, SIGTERM and SIGHUP start with their default action, except these, which start
    // ignored (as under nohup), whatever the test runner was started with.
    std::vector<int> ignored_signals;
};

// A command started in the background, in a process group of its own; finish() waits for it.
class Started {
  public:
    Started(const std::vector<std::string>& argv, const RunOptions& options);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    [[nodiscard]] int pid() const { return m_pid; }
    RunResult finish();
    // Waits until the command's standard error holds `text` (true), or the command has ended or
    // `timeout_seconds` have passed without it (false).
    [[nodiscard]] bool wait_for_error_text(const std::string& text, int timeout_seconds = 120);
    // Waits until the command's standard error holds a whole line (newline written) that holds
    // `text`, and returns what follows `text` on it; empty when the command has ended or
    // `timeout_seconds` have passed first. A line may reach the file in several writes.
    [[nodiscard]] std::string wait_for_error_line(const std::string& text,
                                                  int timeout_seconds = 120);
    // What the command has written to standard error so far.
    [[nodiscard]] std::string error_text() const;

  private:
    // Waits until `found` is true of the standard error read so far, or the command has ended
    // or the time has passed: the last value of `found`.
    bool wait_for_error(const std::function<bool(const std::string&)>& found, int timeout_seconds);

    int m_pid = -1;
    std::string m_out_path;
    std::string m_err_path;
    int m_timeout_seconds;
    std::string m_program;
};

// Runs argv[0] (no shell, no PATH search unless it has no slash) and captures both streams.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// A loopback port that was free a moment ago: one the kernel gave and took back (0 when it gave
// none).
int free_port();
// Writes an executable shell script.
void write_script(const std::filesystem::path& path, const std::string& body);

// Splits text into lines (the last line need not end in a newline).
std::vector<std::string> lines_of(const std::string& text);

// Files directly in `dir` whose name begins with `prefix`, sorted by name.
std::vector<std::string> entries_starting_with(const std::filesystem::path& dir,
                                               const std::string& prefix);

// Live (not zombie) processes whose command name is `name`, e.g. "soffice.bin".
std::vector<int> live_processes_named(const std::string& name);
// Live (not zombie) processes one of whose arguments contains `text` (tests run in parallel, so
// they look for the offices of their own scratch directory).
std::vector<int> live_processes_with_argument_containing(const std::string& text);
// Waits until no live process has an argument containing `text`: processes killed with their
// group (a server's offices, say) end a moment after the signal, and one that never ends is still
// caught. True when none is left within `limit`.
[[nodiscard]] bool no_process_left_with_argument_containing(
    const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));

// Asks `done` again every few milliseconds until it holds, for a state that sends no event to
// wait on (a file appearing, a process gone, a counter on a page). False when it still does not
// hold after `limit`, which only keeps a failing test from hanging: make it generous.
[[nodiscard]] bool eventually(const std::function<bool()>& done, std::chrono::seconds limit);

// Runs `body` by run_in_child with the trace switch on (it can never be turned off again, so it
// must not leak into other tests); the body may use gtest assertions. The child's failures are
// reported in its output, with what it wrote to std::cerr; true when the child found none.
bool passes_with_trace_in_child(const std::function<void()>& body);

// Sets an environment variable of this process (or, given nothing, removes it) while alive; the
// destructor restores what was there before, so that no later test in the process sees it.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// Captures what is written to std::cerr while alive.
class CerrCapture {
  public:
    CerrCapture();
    ~CerrCapture();
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;
    [[nodiscard]] std::string text() const;

  private:
    std::ostringstream m_buffer;
    std::streambuf* m_saved;
};

enum class Trace { off, on };
enum class Privileges { unchanged, unprivileged };

struct ChildResult {
    int status = -1;     // 0 when the body ran; 125 when the child could not drop privileges
    std::string report;  // what the body returned, or "exception: " + the text it threw
    std::string err;     // what the body wrote to std::cerr
};

// True when the child of run_in_child can run without root's privileges.
bool can_run_unprivileged();

// Runs `body` in a forked child with std::cerr captured. The trace switch cannot be turned off
// again, so tests with tracing on run it only in a child and the test process stays quiet.
// Privileges::unprivileged switches the child to "nobody" when the test runs as root. The body
// must not use gtest assertions (a child's failures would be lost): it returns a report.
ChildResult run_in_child(Trace trace, Privileges privileges,
                         const std::function<std::string()>& body);

// True when this process runs as root and the user "nobody" can be switched to.
bool can_drop_privileges();
// True when, in addition, "nobody" may execute `program` (the checkout may lie in a directory
// that only root can enter).
bool nobody_can_run(const std::filesystem::path& program);

// Sets or clears the file's immutable flag (chattr +i); false where the file system has none or
// the process may not change it.
bool set_immutable_flag(const std::filesystem::path& path, bool on);

// A small tmpfs mounted at `directory` (created if missing) for as long as the object lives: a
// file system of its own, which a test can fill. Needs root; available() is false when the
// mount is refused, and why() says so. The destructor unmounts it (lazily, so that nothing stays
// mounted even while a file is still open there) and never throws.
class TmpfsMount {
  public:
    TmpfsMount(const std::filesystem::path& directory, const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    [[nodiscard]] bool available() const { return m_mounted; }
    [[nodiscard]] const std::string& why() const { return m_why; }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    // Writes a file of zeros named `name` until the file system is full.
    void fill(const std::string& name = "filler") const;

  private:
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace pravel::test
