#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/pdf_check.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const fs::path kUnitSandbox =
    fs::path(PRAVEL_SOURCE_DIR) / "tests" / "server_office" / "unit_sandbox.sh";

// The parent's pid of `pid`, from /proc; -1 when it cannot be read.
int parent_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int parent = -1;
    rest >> state >> parent;
    return parent;
}

// Whether `pid` runs as `uid` (its real user id, from /proc).
bool runs_as(int pid, int uid) {
    for (const std::string& line :
         lines_of(read_file("/proc/" + std::to_string(pid) + "/status"))) {
        if (line.rfind("Uid:", 0) == 0) return std::stoi(line.substr(4)) == uid;
    }
    return false;
}

// pravel-server.service's restrictions, as far as they can be had without systemd: the server
// starts its offices and they convert real documents, the PDFs those of the command line.
TEST(ServiceUnit, TheOfficeConvertsUnderTheUnitsRestrictions) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    const ScratchDir scratch;
    // Named after the scratch directory: the server and its offices are told from those of
    // another run of this test on the machine by it.
    const std::string profiles = "/tmp/state/" + scratch.path().filename().string();
    RunOptions options;
    options.timeout_seconds = 300;
    Started server({"unshare", "--mount", "--fork", kUnitSandbox.string(), PRAVEL_SERVER_BINARY,
                    "--sandbox", profiles, "--listen", "127.0.0.1:0", "--jobs", "2"},
                   options);
    const std::string marker = "listening on http://127.0.0.1:";
    const std::string port = server.wait_for_error_line(marker, 120);
    ASSERT_FALSE(port.empty()) << server.error_text();
    const std::string url = "http://127.0.0.1:" + port;

    const std::vector<std::string> documents = {"docx-toc-images-tables-hdrftr-tracked.docx",
                                                "xlsx-30sheets-kyc-form.xlsx",
                                                "pptx-capstone-slides.pptx", "rtf-japanese.rtf"};
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const HttpAnswer served =
            curl(scratch, url + "/convert",
                 {"-F", "files=@" + (kCorpus / document).string(), "-F", "level=PDFA2"});
        ASSERT_EQ(served.code, 200) << served.body << server.error_text();
        const fs::path pdf = scratch / (document + ".pdf");
        write_file(pdf, served.body);
        RunOptions in_scratch;
        in_scratch.cwd = scratch.path();
        const RunResult cli =
            pravel({(kCorpus / document).string(), "-f", "PDFA2", "-p", (scratch / "cli").string()},
                   in_scratch);
        ASSERT_EQ(cli.status, 0) << cli.err;
        EXPECT_EQ(pdf_info(pdf, "Pages"),
                  pdf_info(scratch / "cli" / fs::path(document).replace_extension(".pdf").string(),
                           "Pages"));
        EXPECT_EQ(level_shortfalls(pdf, Level::pdfa2b), "");
    }
    const HttpAnswer merged =
        curl(scratch, url + "/forms/libreoffice/convert",
             {"-F", "files=@" + (kCorpus / "rtf-japanese.rtf").string(), "-F",
              "files=@" + (kCorpus / "doc-word6.doc").string(), "-F", "merge=true"});
    EXPECT_EQ(merged.code, 200) << merged.body;

    // The server (the launcher's child) and its offices run as the unit's user.
    int server_pid = -1;
    for (const int pid : live_processes_with_argument_containing(profiles)) {
        if (parent_of(pid) == server.pid()) server_pid = pid;
    }
    ASSERT_GT(server_pid, 0);
    EXPECT_TRUE(runs_as(server_pid, 61234));
    const std::vector<int> offices = live_processes_named("soffice.bin");
    int ours = 0;
    for (const int pid : live_processes_with_argument_containing(profiles)) {
        for (const int office : offices) {
            if (pid == office) {
                ++ours;
                EXPECT_TRUE(runs_as(pid, 61234));
            }
        }
    }
    EXPECT_GE(ours, 1);

    kill(server_pid, SIGTERM);
    const RunResult ended = server.finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(no_process_left_with_argument_containing(profiles));
}

}  // namespace
}  // namespace pravel::test
