#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace pravel::test {

// The names of the entries of the ZIP archive `archive`, in its order; none when it is no archive.
std::vector<std::string> zip_names(const std::filesystem::path& archive);

// A pravel-server (by default the stand-in one) started on a free loopback port, with its
// temporary folder (TMPDIR) and the stand-in's control folder inside `scratch`.
class RunningServer {
  public:
    // `environment` is set on top of the test's own (std::nullopt removes a variable).
    RunningServer(const ScratchDir& scratch, const std::vector<std::string>& arguments,
                  const std::string& program = PRAVEL_STAND_IN_SERVER,
                  const std::map<std::string, std::optional<std::string>>& environment = {});

    [[nodiscard]] bool ready() const { return m_port > 0; }
    [[nodiscard]] std::string url(const std::string& path) const;
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int pid() const { return m_process->pid(); }
    [[nodiscard]] Started& process() { return *m_process; }
    [[nodiscard]] const std::filesystem::path& tmp() const { return m_tmp; }
    [[nodiscard]] const std::filesystem::path& control() const { return m_control; }
    // Files and folders left below the server's temporary root, except the root itself, its lock
    // file and its empty requests folder.
    [[nodiscard]] std::vector<std::string> leftovers() const;

  private:
    std::filesystem::path m_tmp;
    std::filesystem::path m_control;
    std::unique_ptr<Started> m_process;
    int m_port = 0;
};

struct HttpAnswer {
    int code = 0;  // 0: no answer
    std::string headers;
    std::string body;
    std::string error;  // what curl said on standard error
    [[nodiscard]] std::string header(const std::string& name) const;
};

// Runs curl with `arguments` (after the URL), bounded, and returns what it received.
HttpAnswer curl(const ScratchDir& scratch, const std::string& url,
                const std::vector<std::string>& arguments);

// The same curl in the background, for requests that are answered later.
class BackgroundCurl {
  public:
    BackgroundCurl(const ScratchDir& scratch, const std::string& url,
                   const std::vector<std::string>& arguments);
    HttpAnswer finish();

  private:
    std::filesystem::path m_body;
    std::filesystem::path m_headers;
    std::unique_ptr<Started> m_process;
};

// Waits (bounded) until `path` exists.
[[nodiscard]] bool wait_for_file(const std::filesystem::path& path, int timeout_seconds = 60);

}  // namespace pravel::test
