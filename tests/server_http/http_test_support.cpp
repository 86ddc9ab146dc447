/*
 * Starts a server as a child process, sends it requests with the curl program and collects code,
 * headers, body and error text for the tests to compare. Whatever a test produces lies in its
 * scratch folder: the server's temporary and control folders, and one body and one header file per
 * request. Foreground and background requests share the same command line and the same reading of
 * the result, and differ only in when they wait for curl to end.
 */
#include "server_http/http_test_support.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/temp_files.h"

namespace fs = std::filesystem;

namespace pravel::test {

// An archive that cannot be opened gives an empty list, the same as one without entries.
std::vector<std::string> zip_names(const std::filesystem::path& archive) {
    std::vector<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.push_back(zip_get_name(zip, i, 0));
    // Closes without writing anything back. The names were copied into strings before, as libzip's
    // own pointers end with the archive.
    zip_discard(zip);
    return names;
}

namespace {

// The body goes to a file by -o, which leaves standard output to the status code from -w alone.
// The caller's arguments come last, so they can add to the request.
std::vector<std::string> curl_command(const std::string& url, const fs::path& body,
                                      const fs::path& headers,
                                      const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"curl", "-sS",          "--max-time", "120",
                                        "-o",   body.string(),  "-D",         headers.string(),
                                        "-w",   "%{http_code}", url};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Call it only after curl has ended. Without a response curl prints 000, which becomes code 0, and
// a file that was never created is read as empty text.
HttpAnswer answer_of(const RunResult& result, const fs::path& body, const fs::path& headers) {
    HttpAnswer answer;
    answer.code = std::atoi(result.out.c_str());
    answer.body = fs::exists(body) ? read_file(body) : "";
    answer.headers = fs::exists(headers) ? read_file(headers) : "";
    answer.error = result.err;
    return answer;
}

// Keeps the files of requests apart when several run at once in one scratch folder; the counter is
// atomic so that threads may send them too.
std::string unique_suffix() {
    static std::atomic<int> counter{0};
    return std::to_string(++counter);
}

}  // namespace

RunningServer::RunningServer(const ScratchDir& scratch, const std::vector<std::string>& arguments,
                             const std::string& program,
                             const std::map<std::string, std::optional<std::string>>& environment)
    : m_tmp(scratch / "tmp"), m_control(scratch / "control") {
    // Both folders must exist before the process starts, as it is pointed at them through its
    // environment.
    fs::create_directories(m_tmp);
    fs::create_directories(m_control);
    std::vector<std::string> command = {program, "--listen", "127.0.0.1:0"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.env = environment;
    // Set after the caller's environment, so these two variables win over an entry of the same
    // name.
    options.env["TMPDIR"] = m_tmp.string();
    options.env["PRAVEL_DOUBLE_CONTROL"] = m_control.string();
    options.timeout_seconds = 300;
    m_process = std::make_unique<Started>(command, options);
    const std::string marker = "listening on http://127.0.0.1:";
    // The port is read only from the whole line: a line may come in several writes.
    const std::string port = m_process->wait_for_error_line(marker, 60);
    // Without the line within the 60 s the port stays 0, so ready() is false; a test should check
    // that before it uses url().
    if (port.empty()) return;
    m_port = std::atoi(port.c_str());
}

std::string RunningServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// The entries expected to stay are recognised by name and depth together:
// "pravel-server-x/requests" has depth 2 and is passed over, while a file inside it has depth 3
// and is reported.
std::vector<std::string> RunningServer::leftovers() const {
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_tmp)) {
        const fs::path relative = fs::relative(entry.path(), m_tmp);
        const auto depth = std::distance(relative.begin(), relative.end());
        const bool root = depth == 1 && relative.string().rfind("pravel-server-", 0) == 0;
        const bool requests = depth == 2 && relative.filename() == "requests";
        const bool lock = depth == 2 && relative.filename() == kOwnerLockName;
        if (!root && !requests && !lock) left.push_back(relative.string());
    }
    return left;
}

std::string HttpAnswer::header(const std::string& name) const {
    for (const std::string& line : lines_of(headers)) {
        // The line must be longer than the name so that the character after it can be read. That
        // character has to be a colon, or "Content" would match "Content-Type". Case is ignored,
        // as HTTP header names require.
        if (line.size() > name.size() &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 && line[name.size()] == ':') {
            std::string value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
            // Header lines end in CR LF, so a CR may still be at the end of the value.
            while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                value.pop_back();
            return value;
        }
    }
    // A missing header and one with an empty value give the same result.
    return "";
}

HttpAnswer curl(const ScratchDir& scratch, const std::string& url,
                const std::vector<std::string>& arguments) {
    const std::string suffix = unique_suffix();
    const fs::path body = scratch / ("body-" + suffix);
    const fs::path headers = scratch / ("headers-" + suffix);
    // run() ends before answer_of() is entered, so both files are complete when they are read.
    return answer_of(run(curl_command(url, body, headers, arguments)), body, headers);
}

BackgroundCurl::BackgroundCurl(const ScratchDir& scratch, const std::string& url,
                               const std::vector<std::string>& arguments) {
    const std::string suffix = unique_suffix();
    m_body = scratch / ("body-" + suffix);
    m_headers = scratch / ("headers-" + suffix);
    // The two paths are kept as members because the files are read only in finish(), after this
    // process has ended.
    m_process =
        std::make_unique<Started>(curl_command(url, m_body, m_headers, arguments), RunOptions{});
}

HttpAnswer BackgroundCurl::finish() { return answer_of(m_process->finish(), m_body, m_headers); }

bool wait_for_file(const fs::path& path, int timeout_seconds) {
    // A steady clock, so that a change of the system time neither shortens nor lengthens the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // Existence is tested before the deadline, so a file that is already there is found even with
    // a timeout of 0. It may still be empty at that moment.
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace pravel::test
