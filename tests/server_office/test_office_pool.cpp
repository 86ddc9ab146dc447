#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/foreign_python.h"
#include "e2e/pdf_check.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How long a state the pool reaches on its own may take to show (an office start included).
constexpr std::chrono::seconds kBound{120};

// A CSV that keeps an office busy for a long while (about a second per 10,000 rows here).
void write_rows(const fs::path& path, int rows) {
    std::string text = "a,b,c\n";
    for (int i = 0; i < rows; ++i) text += std::to_string(i) + ",row,x\n";
    write_file(path, text);
}

std::string part(const fs::path& file) { return "files=@" + file.string(); }

// The signals `pid` blocks, from /proc; all of them when it cannot be read.
unsigned long long blocked_signals(int pid) {
    for (const std::string& line :
         lines_of(read_file("/proc/" + std::to_string(pid) + "/status"))) {
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return ~0ULL;
}

bool blocks(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1ULL; }

// The real pravel-server with the real office, started in the scratch folder.
class OfficePoolTest : public ::testing::Test {
  protected:
    std::unique_ptr<RunningServer> start(std::vector<std::string> arguments) {
        auto server = std::make_unique<RunningServer>(m_scratch, arguments, PRAVEL_SERVER_BINARY);
        EXPECT_TRUE(server->ready()) << server->process().error_text();
        return server;
    }

    HttpAnswer post(const RunningServer& server, const std::vector<std::string>& arguments) {
        return curl(m_scratch, server.url("/convert"), arguments);
    }

    // The logs of the jobs that the offices' macros have begun.
    std::vector<fs::path> begun_jobs(const RunningServer& server) const {
        std::vector<fs::path> logs;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(server.tmp(), ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path& path = it->path();
            if (path.extension() == ".log" && path.filename().string().rfind("payload.", 0) == 0 &&
                fs::file_size(path, ec) > 0) {
                logs.push_back(path);
            }
        }
        return logs;
    }

    // What is left in the folder of the server's requests (each is removed when answered).
    std::vector<std::string> requests_left(const RunningServer& server) const {
        std::vector<std::string> left;
        for (const fs::directory_entry& root : fs::directory_iterator(server.tmp())) {
            for (const fs::directory_entry& entry :
                 fs::directory_iterator(root.path() / "requests")) {
                left.push_back(entry.path().filename().string());
            }
        }
        return left;
    }

    // The real offices (soffice.bin) of this test's server.
    std::vector<int> offices_of(const RunningServer& server) const {
        std::vector<int> offices;
        const std::vector<int> named = live_processes_named("soffice.bin");
        for (const int pid : live_processes_with_argument_containing(server.tmp().string())) {
            for (const int office : named) {
                if (pid == office) offices.push_back(pid);
            }
        }
        return offices;
    }

    // SIGTERM, then: the server ended with 0, and left no process and no file.
    void stop_and_expect_nothing_left(RunningServer& server) {
        kill(server.pid(), SIGTERM);
        const RunResult ended = server.process().finish();
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_TRUE(no_process_left_with_argument_containing(server.tmp().string()));
        EXPECT_TRUE(fs::is_empty(server.tmp()));
    }

    [[nodiscard]] RunOptions in_scratch() const {
        RunOptions options;
        options.cwd = m_scratch.path();
        return options;
    }

    const ScratchDir m_scratch;
};

// A service started from a shell with another Python (a venv, another installation first on
// PATH, PYTHONHOME and PYTHONPATH) still converts: its offices run their own.
TEST_F(OfficePoolTest, ConvertsWhateverPythonTheServiceWasStartedWith) {
    const std::vector<ForeignPython> pythons = make_foreign_pythons(m_scratch / "pythons");
    const ForeignPython& all = pythons.back();
    auto server = std::make_unique<RunningServer>(
        m_scratch, std::vector<std::string>{"--jobs", "2"}, PRAVEL_SERVER_BINARY, all.env);
    ASSERT_TRUE(server->ready()) << server->process().error_text();
    const fs::path input = kFixtures / "three-pages.fodt";
    const HttpAnswer served = post(*server, {"-F", part(input)});
    ASSERT_EQ(served.code, 200) << served.body << server->process().error_text();
    write_file(m_scratch / "served.pdf", served.body);
    EXPECT_EQ(pdf_info(m_scratch / "served.pdf", "Pages"), "3");
    stop_and_expect_nothing_left(*server);
}

TEST_F(OfficePoolTest, EachServedPdfEqualsTheCommandLinesForTheSameOptions) {
    struct Case {
        std::string document;
        std::vector<std::string> fields;
        std::vector<std::string> options;
        std::optional<Level> level;
    };
    const std::vector<Case> cases = {
        {"rtf-japanese.rtf", {}, {}, std::nullopt},
        {"docx-toc-images-tables-hdrftr-tracked.docx",
         {"-F", "level=PDFUA", "-F", "first=2", "-F", "last=3"},
         {"-f", "PDFUA", "-s", "2", "-e", "3"},
         Level::pdfua1},
        {"xlsx-7sheets-portrait-landscape-hdrftr.xlsx",
         {"-F", "level=PDFA2", "-F", "images=Print", "-F", "whole_sheet=true"},
         {"-f", "PDFA2", "-o", "PRINT", "-C", "WHOLESPREADSHEETLAYOUT"},
         Level::pdfa2b},
    };
    auto server = start({"--jobs", "2"});
    ASSERT_TRUE(server->ready());
    for (const Case& c : cases) {
        const fs::path input = kCorpus / c.document;
        std::vector<std::string> fields = {"-F", part(input)};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        const HttpAnswer served = post(*server, fields);
        ASSERT_EQ(served.code, 200) << c.document << ": " << served.body;
        const fs::path served_pdf = m_scratch / ("served-" + c.document + ".pdf");
        write_file(served_pdf, served.body);

        const fs::path out = m_scratch / ("cli-" + c.document);
        std::vector<std::string> args = {input.string(), "-p", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult cli = pravel(args, in_scratch());
        ASSERT_EQ(cli.status, 0) << cli.err;
        const fs::path cli_pdf = out / fs::path(c.document).replace_extension(".pdf");
        ASSERT_TRUE(fs::exists(cli_pdf)) << cli.err;

        const std::string name = cli_pdf.filename().string();
        EXPECT_EQ(served.header("Content-Disposition"),
                  "attachment; filename=\"" + name + "\"; filename*=UTF-8''" + name);
        EXPECT_EQ(pdf_info(served_pdf, "Pages"), pdf_info(cli_pdf, "Pages")) << c.document;
        EXPECT_EQ(pdf_text(served_pdf), pdf_text(cli_pdf)) << c.document;
        EXPECT_EQ(pdfa_part(served_pdf), pdfa_part(cli_pdf)) << c.document;
        if (c.level) {
            EXPECT_EQ(level_shortfalls(served_pdf, *c.level), "") << c.document;
        }
    }
    EXPECT_EQ(requests_left(*server), std::vector<std::string>{});
    stop_and_expect_nothing_left(*server);
}

TEST_F(OfficePoolTest, SeveralDocumentsGiveAZipNamedAsTheCommandLineNamesThem) {
    // Two documents of one name from different folders, and a third.
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(m_scratch / folder);
        fs::copy_file(kCorpus / "rtf-japanese.rtf", m_scratch / folder / "rtf-japanese.rtf");
    }
    const RunResult cli = pravel({"a/rtf-japanese.rtf", "b/rtf-japanese.rtf",
                                  (kCorpus / "doc-word6.doc").string(), "-p", "cli"},
                                 in_scratch());
    ASSERT_EQ(cli.status, 0) << cli.err;

    auto server = start({"--jobs", "2"});
    ASSERT_TRUE(server->ready());
    const HttpAnswer served =
        post(*server, {"-F", part(m_scratch / "a" / "rtf-japanese.rtf"), "-F",
                       part(m_scratch / "b" / "rtf-japanese.rtf") + ";filename=b/rtf-japanese.rtf",
                       "-F", part(kCorpus / "doc-word6.doc")});
    ASSERT_EQ(served.code, 200) << served.body;
    EXPECT_EQ(served.header("Content-Type"), "application/zip");
    write_file(m_scratch / "served.zip", served.body);
    const std::vector<std::string> names = zip_names(m_scratch / "served.zip");
    EXPECT_EQ(names, (std::vector<std::string>{"rtf-japanese.pdf", "rtf-japanese_0001.pdf",
                                               "doc-word6.pdf"}));
    EXPECT_EQ(
        entries_starting_with(m_scratch / "cli", ""),
        (std::vector<std::string>{"doc-word6.pdf", "rtf-japanese.pdf", "rtf-japanese_0001.pdf"}));
    stop_and_expect_nothing_left(*server);
}

// The server's standard error holds its own lines only: the tagged ones of the server and one
// JSON line per request, none naming a file of the server's.
void expect_only_the_servers_own_lines(const RunningServer& server, const std::string& err) {
    for (const std::string& line : lines_of(err)) {
        EXPECT_TRUE(line.rfind("{", 0) == 0 || line.rfind("Pravel [server] ", 0) == 0) << line;
        EXPECT_FALSE(contains(line, server.tmp().string())) << line;
    }
}

TEST_F(OfficePoolTest, ADocumentWithoutPdfGets422WithTheCommandLinesReason) {
    struct Case {
        std::string document;
        std::vector<std::string> options;  // the command line's
        std::vector<std::string> fields;   // the same as request fields
    };
    const std::vector<Case> cases = {
        {"bad-encrypted-password-tika.docx", {}, {}},
        {"bad-truncated.docx", {}, {}},
        // The office exports it, but without the structure tree the level needs: the level
        // check refuses it.
        {"xlsx-wide-353cols.xlsx", {"-f", "PDFUA"}, {"-F", "level=PDFUA"}},
        // The office's PDF fails the level's rules (its pictures have no alternate text).
        {"docx-toc-images-tables-hdrftr-tracked.docx", {"-f", "PDFUA"}, {"-F", "level=PDFUA"}},
    };
    auto server = start({"--jobs", "1"});
    ASSERT_TRUE(server->ready());
    for (const Case& c : cases) {
        fs::copy_file(kCorpus / c.document, m_scratch / c.document);
        std::vector<std::string> args = {c.document};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult cli = pravel(args, in_scratch());
        ASSERT_NE(cli.status, 0) << cli.err;
        // The line naming the fonts replaced tells no reason: the answer leaves it out.
        std::vector<std::string> reasons;
        for (const std::string& line :
             lines_starting_with(cli.err, "Pravel [convert] '" + c.document + "'")) {
            if (line.find("': fonts not installed, replaced: ") == std::string::npos) {
                reasons.push_back(line);
            }
        }
        for (const std::string& line : lines_starting_with(
                 cli.err, "Pravel [convert] the office wrote '" + c.document + "'")) {
            reasons.push_back(line);
        }
        ASSERT_EQ(reasons.size(), 1u) << cli.err;
        const std::string reason = reasons.front().substr(std::string("Pravel [convert] ").size());

        std::vector<std::string> fields = {"-F", part(m_scratch / c.document)};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        const HttpAnswer served = post(*server, fields);
        EXPECT_EQ(served.code, 422) << c.document;
        EXPECT_EQ(served.body,
                  "{\"document\": \"" + c.document + "\", \"error\": \"" + reason + "\"}\n");
    }
    // The office that failed a document is replaced, and the next one converts.
    const HttpAnswer good = post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")});
    EXPECT_EQ(good.code, 200) << good.body;
    kill(server->pid(), SIGTERM);
    const RunResult ended = server->process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    expect_only_the_servers_own_lines(*server, ended.err);
    EXPECT_EQ(lines_starting_with(ended.err, "{").size(), cases.size() + 1) << ended.err;
    EXPECT_TRUE(no_process_left_with_argument_containing(server->tmp().string()));
    EXPECT_TRUE(fs::is_empty(server->tmp()));
}

// Every answer carries each document's report entry, as pravel --report writes it, naming the
// document as the client did and no path of the server's. Checked by the system's Python.
TEST_F(OfficePoolTest, EachAnswerCarriesTheDocumentsReportEntry) {
    auto server = start({"--jobs", "1"});
    ASSERT_TRUE(server->ready());
    const std::string check = R"(
import base64, hashlib, json, sys
header, body, name, outcome = sys.argv[1], open(sys.argv[2], 'rb').read(), sys.argv[3], sys.argv[4]
entries = [json.loads(base64.b64decode(part)) for part in header.split(', ')]
assert len(entries) == 1, entries
e = entries[0]
assert e['schema'] == 1 and e['input'] == name and e['input_path'] is None, e
assert e['outcome'] == outcome and e['output_path'] is None, e
assert e['office_version'].startswith('LibreOffice '), e
assert '/' not in json.dumps(e['reason']) or name in e['reason'], e
if outcome == 'converted':
    assert e['output'] == name.rsplit('.', 1)[0] + '.pdf', e
    assert e['output_sha256'] == hashlib.sha256(body).hexdigest() and e['pages'] == 2, e
    assert {'font': 'Times New Roman', 'replacement': 'Liberation Serif'} in e['replaced_fonts'], e
else:
    assert e['cause'] == 'password' and e['output'] is None and name in e['reason'], e
print('entry ok')
)";
    const struct {
        const char* document;
        const char* outcome;
        int code;
    } cases[] = {{"rtf-japanese.rtf", "converted", 200},
                 {"bad-encrypted-password-tika.docx", "failed", 422}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const HttpAnswer answer = post(*server, {"-F", part(kCorpus / c.document)});
        ASSERT_EQ(answer.code, c.code) << answer.body;
        write_file(m_scratch / "body", answer.body);
        const RunResult checked =
            run({"/usr/bin/python3", "-c", check, answer.header("Pravel-Report"),
                 (m_scratch / "body").string(), c.document, c.outcome});
        EXPECT_EQ(checked.out, "entry ok\n") << checked.err << answer.headers;
    }
}

TEST_F(OfficePoolTest, PasswordFieldsAreTriedInOrderAndLeaveNothingBehind) {
    const fs::path fixture = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "fixtures";
    const std::string secret = "Zq7-served-pw";  // no log line holds it by chance
    auto server = start({"--jobs", "1"});
    ASSERT_TRUE(server->ready());
    // The fixture's password is "pravel", the corpus document's "tika".
    const HttpAnswer opened = post(*server, {"-F", part(fixture / "password-pravel.doc"), "-F",
                                             "password=" + secret, "-F", "password=pravel"});
    EXPECT_EQ(opened.code, 200) << opened.body;
    EXPECT_EQ(opened.body.rfind("%PDF-", 0), 0u);
    const HttpAnswer both = post(*server, {"-F", part(kCorpus / "bad-encrypted-password-tika.docx"),
                                           "-F", part(fixture / "password-pravel.xls"), "-F",
                                           "password=tika", "-F", "password=pravel"});
    EXPECT_EQ(both.code, 200) << both.body;
    const HttpAnswer refused =
        post(*server, {"-F", part(fixture / "password-pravel.doc"), "-F", "password=" + secret});
    EXPECT_EQ(refused.code, 422);
    EXPECT_EQ(refused.body,
              "{\"document\": \"password-pravel.doc\", \"error\": \"'password-pravel.doc' is "
              "password-protected and none of the given passwords opens it\"}\n");
    kill(server->pid(), SIGTERM);
    const RunResult ended = server->process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err.find(secret), std::string::npos) << ended.err;
    EXPECT_TRUE(fs::is_empty(server->tmp()));  // the requests' password carriers too
}

// The parent of `pid`, from /proc; 0 when it cannot be read.
int parent_of(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(name_end + 1));
    char state = 0;
    int parent = 0;
    fields >> state >> parent;
    return parent;
}

TEST_F(OfficePoolTest, AnOfficeKilledDuringARequestFailsOnlyThatRequest) {
    write_rows(m_scratch / "busy.csv", 200000);
    // The office itself, or its launcher (which leaves the office behind, still on its profile).
    for (const bool launcher : {false, true}) {
        auto server = start({"--jobs", "1"});
        ASSERT_TRUE(server->ready());
        ASSERT_EQ(post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")}).code, 200);

        BackgroundCurl busy(m_scratch, server->url("/convert"),
                            {"-F", part(m_scratch / "busy.csv")});
        ASSERT_TRUE(eventually([&] { return !begun_jobs(*server).empty(); }, kBound));
        const std::vector<int> offices = offices_of(*server);
        ASSERT_EQ(offices.size(), 1u);
        const int target = launcher ? parent_of(offices.front()) : offices.front();
        ASSERT_GT(target, 1);
        ASSERT_EQ(kill(target, SIGKILL), 0);
        const HttpAnswer killed = busy.finish();
        EXPECT_EQ(killed.code, 500) << launcher << killed.body;
        EXPECT_EQ(killed.body,
                  "{\"error\": \"the office ended while converting 'busy.csv' (signal 9)\"}\n")
            << launcher;
        EXPECT_FALSE(contains(killed.body, server->tmp().string())) << killed.body;

        for (int i = 0; i < 2; ++i) {
            const HttpAnswer next = post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")});
            EXPECT_EQ(next.code, 200) << launcher << next.body;
        }
        // One office only: the one left behind is gone.
        EXPECT_EQ(offices_of(*server).size(), 1u) << launcher;
        EXPECT_EQ(requests_left(*server), std::vector<std::string>{});
        stop_and_expect_nothing_left(*server);
    }
}

// Both offices killed while idle, found by their profile (the launcher and the office alike): the
// documents that come next go to fresh offices, and none fails for an office that died before it
// had them. Each dead office counts once as a crash.
TEST_F(OfficePoolTest, OfficesKilledWhileIdleFailNoLaterDocument) {
    auto server = start({"--jobs", "2"});
    ASSERT_TRUE(server->ready());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")}).code, 200);
    }
    ASSERT_TRUE(eventually([&] { return offices_of(*server).size() == 2; }, kBound));
    const std::vector<int> killed = live_processes_with_argument_containing(server->tmp().string());
    ASSERT_GE(killed.size(), 2u);
    // Killing a confined office's outer process ends the rest of its namespace with it, so a
    // later one of the list may have gone already.
    for (const int pid : killed) ASSERT_TRUE(kill(pid, SIGKILL) == 0 || errno == ESRCH) << pid;

    std::vector<std::unique_ptr<BackgroundCurl>> requests;
    for (int i = 0; i < 5; ++i) {
        requests.push_back(std::make_unique<BackgroundCurl>(
            m_scratch, server->url("/convert"),
            std::vector<std::string>{"-F", part(kCorpus / "rtf-japanese.rtf")}));
    }
    for (const auto& request : requests) {
        const HttpAnswer answer = request->finish();
        EXPECT_EQ(answer.code, 200) << answer.body;
    }
    const auto crashes = [&] {
        const std::string page = curl(m_scratch, server->url("/metrics"), {}).body;
        for (const std::string& line : lines_of(page)) {
            if (line.rfind("pravel_office_crashes_total ", 0) == 0)
                return std::stoi(line.substr(28));
        }
        return -1;
    };
    EXPECT_TRUE(eventually([&] { return crashes() == 2; }, kBound)) << crashes();
    stop_and_expect_nothing_left(*server);
}

// A temporary folder with room for the request but not for its PDF: 507, which the command line
// as the server's client reports as a failure of the server (30) without sending it again; the
// server goes on, and converts the same document once there is room. Each answer names the
// server's office, which the client's report then names.
TEST_F(OfficePoolTest, AFullTemporaryFolderGives507AndTheServerGoesOn) {
    write_long_text(m_scratch / "big.fodt", 3000);
    const TmpfsMount small(m_scratch / "tmp", "16m");
    if (!small.available()) GTEST_SKIP() << small.why();
    auto server = start({"--jobs", "1"});
    ASSERT_TRUE(server->ready());
    const HttpAnswer first = post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")});
    ASSERT_EQ(first.code, 200) << first.body;
    const std::string office = first.header("Pravel-Office-Version");
    EXPECT_EQ(office.rfind("LibreOffice ", 0), 0u) << first.headers;

    // Room for the upload (2.4 MB) but not for its PDF (about 4 MB, and the office's copy).
    struct statvfs room {};
    ASSERT_EQ(statvfs(small.path().c_str(), &room), 0);
    const std::uintmax_t free_bytes = room.f_bavail * room.f_frsize;
    ASSERT_GT(free_bytes, 4u << 20);
    write_file(small.path() / "filler", std::string(free_bytes - (3u << 20), 'x'));

    const HttpAnswer full = post(*server, {"-F", part(m_scratch / "big.fodt")});
    EXPECT_EQ(full.code, 507) << full.body;
    EXPECT_EQ(full.body, "{\"error\": \"no space left in the server's temporary folder\"}\n");
    EXPECT_EQ(full.header("Pravel-Office-Version"), office);

    const std::string url = "http://127.0.0.1:" + std::to_string(server->port());
    RunOptions options = in_scratch();
    options.env["TMPDIR"] = m_scratch.path().string();
    const RunResult client =
        pravel({"big.fodt", "--server", url, "--report", "report.jsonl"}, options);
    EXPECT_EQ(client.status, 30) << client.err;
    EXPECT_EQ(lines_of(client.err).back(),
              "Pravel [client] the server " + url +
                  " answered 507: no space left in the server's temporary folder");

    // The server goes on: a small document converts at once, the big one once there is room.
    EXPECT_EQ(post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")}).code, 200);
    fs::remove(small.path() / "filler");
    const RunResult again =
        pravel({"big.fodt", "--server", url, "--report", "report.jsonl"}, options);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(
        contains(read_file(m_scratch / "report.jsonl"), "\"office_version\":\"" + office + "\""))
        << read_file(m_scratch / "report.jsonl");
    kill(server->pid(), SIGTERM);
    const RunResult ended = server->process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    // Asked once: a full folder is not sent again as a full queue is.
    std::size_t full_answers = 0;
    for (const std::string& line : lines_of(ended.err)) {
        if (contains(line, "\"status\": 507")) ++full_answers;
    }
    EXPECT_EQ(full_answers, 2u) << ended.err;
}

TEST_F(OfficePoolTest, ADocumentPastTheTimeLimitGets504AndItsOfficeIsReplaced) {
    write_rows(m_scratch / "busy.csv", 200000);
    auto server = start({"--jobs", "1", "--timeout", "3"});
    ASSERT_TRUE(server->ready());
    ASSERT_EQ(post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")}).code, 200);
    const std::vector<int> before = offices_of(*server);
    ASSERT_EQ(before.size(), 1u);

    const HttpAnswer late = post(*server, {"-F", part(m_scratch / "busy.csv")});
    EXPECT_EQ(late.code, 504) << late.body;
    EXPECT_EQ(late.body,
              "{\"document\": \"busy.csv\", \"error\": \"the time limit of 3 s was reached\"}\n");
    const auto gone = [](int pid) {
        const std::vector<int> live = live_processes_named("soffice.bin");
        return std::find(live.begin(), live.end(), pid) == live.end();
    };
    EXPECT_TRUE(gone(before.front()));

    const HttpAnswer next = post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")});
    EXPECT_EQ(next.code, 200) << next.body;
    const std::vector<int> after = offices_of(*server);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after.front(), before.front());
    stop_and_expect_nothing_left(*server);
}

TEST_F(OfficePoolTest, AnOfficePastTheMemoryBoundIsReplacedAfterItsDocument) {
    // An office uses well over 64 MiB (the least the option takes) after a document: each is
    // replaced after one.
    auto server = start({"--jobs", "1", "--max-memory", "64M"});
    ASSERT_TRUE(server->ready());
    std::vector<int> offices;
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer answer = post(*server, {"-F", part(kCorpus / "rtf-japanese.rtf")});
        ASSERT_EQ(answer.code, 200) << answer.body;
        // The replacement's office appears once the old one has gone.
        std::vector<int> now;
        ASSERT_TRUE(eventually(
            [&] {
                now = offices_of(*server);
                return now.size() == 1 && (offices.empty() || now.front() != offices.back());
            },
            kBound));
        offices.push_back(now.front());
    }
    stop_and_expect_nothing_left(*server);
}

TEST_F(OfficePoolTest, SigtermLetsTheConversionsUnderWayFinish) {
    write_rows(m_scratch / "one.csv", 40000);
    write_rows(m_scratch / "two.csv", 40000);
    // A grace that a loaded machine does not outlast: the conversions and their verdicts (some
    // seconds each for 800 pages) are to finish, however long they take.
    auto server = start({"--jobs", "2", "--grace", "600"});
    ASSERT_TRUE(server->ready());
    BackgroundCurl one(m_scratch, server->url("/convert"), {"-F", part(m_scratch / "one.csv")});
    BackgroundCurl two(m_scratch, server->url("/convert"), {"-F", part(m_scratch / "two.csv")});
    ASSERT_TRUE(eventually([&] { return begun_jobs(*server).size() == 2; }, kBound));
    // The server waits for the stop signals with them blocked; its offices must not inherit that.
    const std::vector<int> offices = offices_of(*server);
    EXPECT_EQ(offices.size(), 2u);
    // The office itself blocks every signal for a moment now and then (while it spawns a helper
    // process), so only a block that lasts is the inherited one.
    for (const int office : offices) {
        EXPECT_TRUE(eventually(
            [&] {
                const unsigned long long mask = blocked_signals(office);
                return !blocks(mask, SIGINT) && !blocks(mask, SIGTERM) && !blocks(mask, SIGHUP);
            },
            std::chrono::seconds(30)))
            << office;
    }
    kill(server->pid(), SIGTERM);
    ASSERT_TRUE(server->process().wait_for_error_text("stopping"));
    for (BackgroundCurl* request : {&one, &two}) {
        const HttpAnswer answer = request->finish();
        EXPECT_EQ(answer.code, 200) << answer.body;
        EXPECT_EQ(answer.body.rfind("%PDF-", 0), 0u);
    }
    const RunResult ended = server->process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(no_process_left_with_argument_containing(server->tmp().string()));
    EXPECT_TRUE(fs::is_empty(server->tmp()));
}

// Past the grace the process ends at once, without its destructors: the office still converting
// goes with its whole tree all the same (the program's own end of its children), and the
// server's folder with it.
TEST_F(OfficePoolTest, SigtermPastTheGraceEndsTheOfficeUnderWay) {
    write_rows(m_scratch / "busy.csv", 200000);
    auto server = start({"--jobs", "1", "--grace", "1"});
    ASSERT_TRUE(server->ready());
    BackgroundCurl busy(m_scratch, server->url("/convert"), {"-F", part(m_scratch / "busy.csv")});
    ASSERT_TRUE(eventually([&] { return begun_jobs(*server).size() == 1; }, kBound));
    ASSERT_EQ(offices_of(*server).size(), 1u);
    kill(server->pid(), SIGTERM);
    ASSERT_TRUE(server->process().wait_for_error_text("requests still in progress after 1 s"));
    const RunResult ended = server->process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(busy.finish().code, 200);
    EXPECT_TRUE(no_process_left_with_argument_containing(server->tmp().string()));
    EXPECT_TRUE(fs::is_empty(server->tmp()));
}

TEST_F(OfficePoolTest, ConcurrentClientsOnTwoOfficesEachGetTheirOwnDocument) {
    // --recycle 2: both offices are replaced along the way.
    auto server = start({"--jobs", "2", "--recycle", "2"});
    ASSERT_TRUE(server->ready());
    const int clients = 6;
    std::vector<std::unique_ptr<BackgroundCurl>> requests;
    for (int i = 0; i < clients; ++i) {
        const fs::path text = m_scratch / ("client-" + std::to_string(i) + ".txt");
        write_file(text, "Text of client number " + std::to_string(i) + "\n");
        requests.push_back(std::make_unique<BackgroundCurl>(
            m_scratch, server->url("/convert"), std::vector<std::string>{"-F", part(text)}));
    }
    for (int i = 0; i < clients; ++i) {
        const HttpAnswer answer = requests[static_cast<std::size_t>(i)]->finish();
        ASSERT_EQ(answer.code, 200) << answer.body;
        const fs::path pdf = m_scratch / ("client-" + std::to_string(i) + ".pdf");
        write_file(pdf, answer.body);
        EXPECT_TRUE(contains(pdf_text(pdf), "Text of client number " + std::to_string(i)));
        EXPECT_EQ(answer.header("Content-Disposition"),
                  "attachment; filename=\"client-" + std::to_string(i) +
                      ".pdf\"; filename*=UTF-8''client-" + std::to_string(i) + ".pdf");
    }
    EXPECT_TRUE(eventually(
        [&] {
            return curl(m_scratch, server->url("/health"), {})
                       .body.find("\"offices_ready\": 2, \"offices_busy\": 0") != std::string::npos;
        },
        kBound));
    stop_and_expect_nothing_left(*server);
}

// 64 clients at once on 4 offices, with room for all of them in the queue: every request is
// answered with its own document; none is lost or answered twice.
TEST_F(OfficePoolTest, SixtyFourClientsOnFourOfficesAreEachAnswered) {
    auto server = start({"--jobs", "4", "--queue", "64"});
    ASSERT_TRUE(server->ready());
    const int clients = 64;
    std::vector<std::unique_ptr<BackgroundCurl>> requests;
    for (int i = 0; i < clients; ++i) {
        const fs::path text = m_scratch / ("many-" + std::to_string(i) + ".txt");
        write_file(text, "Text of request number " + std::to_string(i) + "\n");
        requests.push_back(std::make_unique<BackgroundCurl>(
            m_scratch, server->url("/convert"), std::vector<std::string>{"-F", part(text)}));
    }
    for (int i = 0; i < clients; ++i) {
        const HttpAnswer answer = requests[static_cast<std::size_t>(i)]->finish();
        ASSERT_EQ(answer.code, 200) << i << ": " << answer.body;
        const fs::path pdf = m_scratch / ("many-" + std::to_string(i) + ".pdf");
        write_file(pdf, answer.body);
        EXPECT_TRUE(contains(pdf_text(pdf), "Text of request number " + std::to_string(i) + "\n"))
            << i;
    }
    EXPECT_TRUE(requests_left(*server).empty());
    stop_and_expect_nothing_left(*server);
}

}  // namespace
}  // namespace pravel::test
