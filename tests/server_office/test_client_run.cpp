// pravel --server: the command line as the client of a running pravel-server with real offices,
// compared with a local run of the same command line in a copy of the same folder.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// What a run tells: its status, its standard output, and the tagged lines that tell the
// documents (parse, convert, common). The office's own lines, the trace of its process and the
// line naming the local temporary PDF have no counterpart in a run through a server, which
// starts no office here.
struct Told {
    int status = -1;
    std::string out;
    std::vector<std::string> lines;
};

Told told(const RunResult& result) {
    Told t{result.status, result.out, {}};
    for (const std::string& line : lines_of(result.err)) {
        if (!starts_with(line, "Pravel [") || starts_with(line, "Pravel [exec_cli]")) continue;
        if (line.find("macro did not create temporary ") != std::string::npos ||
            line.find("macro left an incomplete temporary ") != std::string::npos) {
            continue;
        }
        t.lines.push_back(line);
    }
    return t;
}

// Every file below `dir` (but the cache), with a PDF's page count: "out/a.pdf (1 pages)".
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = fs::relative(it->path(), dir);
        if (*relative.begin() == ".cache" || *relative.begin() == "tmp") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        std::string entry = relative.string();
        if (it->path().extension() == ".pdf") {
            entry += " (" + pdf_info(it->path(), "Pages") + " pages)";
        }
        files.push_back(entry);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A loopback port where nothing listens: bound, then closed again.
int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(address.sin_port);
}

class ClientRunTest : public EndToEndTest {
  protected:
    std::unique_ptr<RunningServer> start(const std::vector<std::string>& arguments) {
        auto server = std::make_unique<RunningServer>(m_scratch, arguments, PRAVEL_SERVER_BINARY);
        EXPECT_TRUE(server->ready()) << server->process().error_text();
        return server;
    }

    // `program` run in `folder` (below the scratch directory), the prepared profile shared.
    RunResult run_in(const std::string& folder, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env = {}) {
        RunOptions options = scratch_options();
        options.cwd = m_scratch / folder;
        for (const auto& [name, value] : env) options.env[name] = value;
        return pravel(args, options);
    }

    static std::string server_url(const RunningServer& server) {
        return "http://127.0.0.1:" + std::to_string(server.port());
    }
};

// The table of the local run's cases: each is laid out twice, converted once here and once
// through the server, and both runs must tell the same and leave the same files.
TEST_F(ClientRunTest, TellsAndWritesWhatALocalRunDoes) {
    const std::unique_ptr<RunningServer> server = start({"--jobs", "3"});
    ASSERT_TRUE(server->ready());
    const std::string url = server_url(*server);

    using Layout = std::function<void(const fs::path&)>;
    const auto corpus = [](const std::string& name, const std::string& as = "") {
        return [name, as](const fs::path& dir) {
            fs::create_directories(dir / fs::path(as.empty() ? name : as).parent_path());
            fs::copy_file(kCorpus / name, dir / (as.empty() ? name : as));
        };
    };
    const auto file = [](const std::string& name, const std::string& content) {
        return [name, content](const fs::path& dir) {
            fs::create_directories((dir / name).parent_path());
            write_file(dir / name, content);
        };
    };
    // A password file as --password-file takes it: its owner's alone.
    const auto secret = [](const std::string& name, const std::string& content) {
        return [name, content](const fs::path& dir) {
            write_file(dir / name, content);
            fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
        };
    };
    struct Case {
        std::string name;
        std::vector<Layout> layout;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"converted", {corpus("rtf-japanese.rtf")}, {"rtf-japanese.rtf", "-p", "out"}},
        {"options as fields",
         {corpus("docx-toc-images-tables-hdrftr-tracked.docx")},
         {"docx-toc-images-tables-hdrftr-tracked.docx", "-f", "PDFA2", "-s", "2", "-e", "3", "-b",
          "OOo", "-d", "pages/two"}},
        {"damaged", {corpus("bad-truncated.docx")}, {"bad-truncated.docx"}},
        // The server names a document by its base name; the lines name it as it was given.
        {"damaged in a folder",
         {corpus("bad-truncated.docx", "in/damaged.docx")},
         {"in/damaged.docx", "-p", "out"}},
        {"a level the office cannot meet",
         {corpus("xlsx-wide-353cols.xlsx", "in/wide.xlsx")},
         {"in/wide.xlsx", "-f", "PDFUA"}},
        // The office's PDF fails the level's rules (its pictures have no alternate text): the
        // server's 422 is the same failure here; --keep-failed asks for it unjudged and judges
        // it here.
        {"a PDF that fails its level",
         {corpus("docx-toc-images-tables-hdrftr-tracked.docx", "in/toc.docx")},
         {"in/toc.docx", "-f", "PDFUA"}},
        {"--keep-failed",
         {corpus("docx-toc-images-tables-hdrftr-tracked.docx", "in/toc.docx")},
         {"in/toc.docx", "-f", "PDFUA", "--keep-failed"}},
        {"--no-verify",
         {corpus("docx-toc-images-tables-hdrftr-tracked.docx", "in/toc.docx")},
         {"in/toc.docx", "-f", "PDFUA", "--no-verify"}},
        {"encrypted",
         {corpus("bad-encrypted-password-tika.docx", "in/locked.docx")},
         {"in/locked.docx", "--jobs", "2"}},
        // The server tries the passwords as a local run does; it names the fonts it replaced,
        // which --strict-fonts then refuses here.
        {"a password that opens it",
         {corpus("bad-encrypted-password-tika.docx", "in/locked.docx"),
          secret("pw.txt", "wrong\ntika\n")},
         {"in/locked.docx", "--password-file", "pw.txt"}},
        {"--strict-fonts", {corpus("rtf-japanese.rtf")}, {"rtf-japanese.rtf", "--strict-fonts"}},
        {"refused before any office", {corpus("bad-not-a-zip.odt")}, {"bad-not-a-zip.odt"}},
        {"missing input", {}, {"missing.odt"}},
        // A name that is not UTF-8 (Latin-1) converts, its PDF named as the document is.
        {"a name in Latin-1",
         {file("caf\xe9.fodt", read_file(kFixtures / "three-pages.fodt"))},
         {"caf\xe9.fodt", "-j2"}},
        {"-w over an existing file",
         {corpus("rtf-japanese.rtf", "in/letter.rtf"), file("out/letter.pdf", "old")},
         {"in/letter.rtf", "-p", "out", "-w"}},
        {"numbered names",
         {corpus("rtf-japanese.rtf", "a.rtf"), corpus("doc-word6.doc", "b.doc"),
          file("same.pdf", "taken")},
         {"a.rtf", "b.doc", "-d", "same"}},
        // The parts of a split PDF come back as a ZIP and take the names a local run gives,
        // numbered past one that is taken.
        {"split into parts",
         {file("three-pages.fodt", read_file(kFixtures / "three-pages.fodt")),
          file("out/three-pages_2.pdf", "taken")},
         {"three-pages.fodt", "-p", "out", "-f", "PDFA2", "--split", "intervals", "--split-span",
          "1"}},
        {"encrypted with its permissions",
         {file("three-pages.fodt", read_file(kFixtures / "three-pages.fodt")),
          secret("owner.txt", "owner-secret\n")},
         {"three-pages.fodt", "-f", "PDF", "--owner-password-file", "owner.txt", "--permissions",
          "print"}},
        {"a page range beyond the document",
         {corpus("rtf-japanese.rtf")},
         {"rtf-japanese.rtf", "-s", "40", "-e", "50"}},
        {"--jobs 3 over several",
         {corpus("rtf-japanese.rtf", "one.rtf"), corpus("doc-word6.doc", "two.doc"),
          corpus("csv-comma-utf8-cyrillic.csv", "three.csv"), corpus("rtf-images.rtf", "four.rtf"),
          corpus("rtf-japanese.rtf", "sub/one.rtf")},
         {"one.rtf", "two.doc", "three.csv", "four.rtf", "sub/one.rtf", "-p", "pdf", "--jobs",
          "3"}},
        {"the first failure ends the run",
         {corpus("rtf-japanese.rtf", "one.rtf"), corpus("bad-truncated.docx", "two.docx"),
          corpus("doc-word6.doc", "three.doc")},
         {"one.rtf", "two.docx", "three.doc", "--jobs", "3"}},
        {"--keep-going",
         {corpus("rtf-japanese.rtf", "one.rtf"),
          corpus("bad-encrypted-password-tika.docx", "two.docx"),
          corpus("bad-not-a-zip.odt", "four.odt"), corpus("doc-word6.doc", "five.doc")},
         {"one.rtf", "two.docx", "three.missing.odt", "four.odt", "five.doc", "--keep-going"}},
        {"--keep-going with --jobs",
         {corpus("rtf-japanese.rtf", "one.rtf"), corpus("bad-truncated.docx", "two.docx"),
          corpus("doc-word6.doc", "three.doc")},
         {"one.rtf", "two.docx", "missing.rtf", "three.doc", "--keep-going", "-j2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string local = "local " + c.name;
        const std::string remote = "remote " + c.name;
        for (const std::string& folder : {local, remote}) {
            fs::create_directories(m_scratch / folder);
            for (const Layout& lay : c.layout) lay(m_scratch / folder);
        }
        const Told here = told(run_in(local, c.args));
        std::vector<std::string> through = c.args;
        through.insert(through.end(), {"--server", url});
        const Told there = told(run_in(remote, through));
        EXPECT_EQ(there.status, here.status);
        EXPECT_EQ(there.out, here.out);
        EXPECT_EQ(there.lines, here.lines);
        EXPECT_EQ(files_below(m_scratch / remote), files_below(m_scratch / local));
        EXPECT_TRUE(entries_starting_with(m_tmp, "loffice-sandbox").empty());
    }
}

// The report through the server holds the verdict the server made, as a local run's holds its
// own: on a PDF that passes, and on one refused (its pictures have no alternate text).
TEST_F(ClientRunTest, TheReportHoldsTheServersVerdict) {
    const std::unique_ptr<RunningServer> server = start({"--jobs", "2"});
    ASSERT_TRUE(server->ready());
    fs::copy_file(kCorpus / "rtf-japanese.rtf", m_scratch / "doc.rtf");
    fs::copy_file(kCorpus / "docx-toc-images-tables-hdrftr-tracked.docx", m_scratch / "toc.docx");
    const struct {
        std::vector<std::string> args;
        std::string verdict;
    } cases[] = {
        {{"doc.rtf", "-f", "PDFA2"},
         R"("verdict":[{"profile":"PDF/A-2b","compliant":true,"failed":[]}]})"},
        {{"toc.docx", "-f", "PDFUA"},
         R"("verdict":[{"profile":"PDF/UA-1","compliant":false,"failed":["7.3-1"]}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        for (const bool remote : {false, true}) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--report", "r.jsonl", "-w"});
            if (remote) args.insert(args.end(), {"--server", server_url(*server)});
            const RunResult r = run_in(".", args);
            const std::string report = read_file(m_scratch / "r.jsonl");
            const std::size_t verdict = report.find("\"verdict\":");
            ASSERT_NE(verdict, std::string::npos) << report << r.err;
            EXPECT_EQ(report.substr(verdict), c.verdict + "\n") << (remote ? "remote" : "local");
        }
    }
}

// The server named by the environment, with its token: the same as --server and --token-file;
// the option wins over the variable, and an empty variable means a local run.
TEST_F(ClientRunTest, TheServerFromTheEnvironmentAndItsToken) {
    write_file(m_scratch / "token", "s3cret\n");
    write_file(m_scratch / "wrong", "guess\n");
    const std::unique_ptr<RunningServer> server =
        start({"--jobs", "1", "--token-file", (m_scratch / "token").string()});
    ASSERT_TRUE(server->ready());
    const std::string url = server_url(*server);
    fs::copy_file(kCorpus / "rtf-japanese.rtf", m_scratch / "doc.rtf");

    const RunResult converted =
        run_in(".", {"doc.rtf", "--token-file", "token"}, {{"PRAVEL_SERVER", url}});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(told(converted).lines,
              (std::vector<std::string>{"Pravel [parse] adding input file doc.rtf",
                                        "Pravel [convert] 'doc.rtf': fonts not installed, "
                                        "replaced: MS Gothic -> DejaVu Sans, Times New Roman -> "
                                        "Liberation Serif",
                                        "Pravel [convert] doc.rtf -> doc.pdf"}));
    EXPECT_EQ(pdf_info(m_scratch / "doc.pdf", "Pages"), "2");
    // A local run prints the office's own lines; through the server there are none.
    EXPECT_EQ(lines_of(converted.err).size(), 3u) << converted.err;

    struct Refusal {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Refusal> refusals = {
        {{"doc.rtf"}, "Pravel [client] the server " + url + " needs a token (--token-file)"},
        {{"doc.rtf", "--token-file", "wrong"},
         "Pravel [client] the server " + url + " refused the token (401)"},
        {{"doc.rtf", "--token-file", "absent"},
         "Pravel [client] cannot read the token file 'absent'"},
        // A FIFO would hold the run until another process wrote into it.
        {{"doc.rtf", "--token-file", "fifo"},
         "Pravel [client] the token file 'fifo' is not a regular file"},
        {{"doc.rtf", "--token-file", "/dev/null"},
         "Pravel [client] the token file '/dev/null' is not a regular file"},
    };
    ASSERT_EQ(::mkfifo((m_scratch.path() / "fifo").c_str(), 0600), 0);
    for (const Refusal& r : refusals) {
        const RunResult result = run_in(".", r.args, {{"PRAVEL_SERVER", url}});
        EXPECT_EQ(result.status, r.line.find("token file") != std::string::npos ? 10 : 30)
            << result.err;
        EXPECT_EQ(lines_of(result.err),
                  (std::vector<std::string>{"Pravel [parse] adding input file doc.rtf", r.line}));
    }
    EXPECT_EQ(entries_starting_with(m_scratch.path(), "doc"),
              (std::vector<std::string>{"doc.pdf", "doc.rtf"}));

    // An empty PRAVEL_SERVER: converted here, by an office of this run.
    const RunResult local = run_in(".", {"doc.rtf"}, {{"PRAVEL_SERVER", ""}});
    EXPECT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.err.find("Pravel [exec_cli] child exited with code 0"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_scratch / "doc_0001.pdf"));
}

// No server where the URL points: one line naming it, status 30, no file written; with
// --keep-going too, since no document could fare otherwise.
TEST_F(ClientRunTest, AnUnreachableServerEndsTheRunWithOneLine) {
    const int port = closed_port();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    fs::copy_file(kCorpus / "rtf-japanese.rtf", m_scratch / "a.rtf");
    fs::copy_file(kCorpus / "doc-word6.doc", m_scratch / "b.doc");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--keep-going"}, {"--jobs", "2", "--keep-going"}}) {
        std::vector<std::string> args = {"a.rtf", "b.doc", "--server", url};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult result = run_in(".", args);
        EXPECT_EQ(result.status, 30) << result.err;
        EXPECT_EQ(result.out, banner_line());
        EXPECT_EQ(
            lines_of(result.err),
            (std::vector<std::string>{
                "Pravel [parse] adding input file a.rtf", "Pravel [parse] adding input file b.doc",
                "Pravel [client] the server " + url + " cannot be reached (no connection)"}));
    }
    const RunResult malformed = run_in(".", {"a.rtf", "--server", "127.0.0.1:3000"});
    EXPECT_EQ(malformed.status, 10);
    EXPECT_EQ(lines_of(malformed.err).back(),
              "Pravel [client] the server '127.0.0.1:3000' is no address of the form "
              "http://HOST:PORT or https://HOST:PORT");
    EXPECT_TRUE(entries_starting_with(m_scratch.path(), "a.").size() == 1 &&
                entries_starting_with(m_scratch.path(), "b.").size() == 1)
        << "a PDF was written";
}

// https is spoken as TLS, and a server whose certificate does not verify (here a self-signed one,
// served by openssl on loopback) is refused before the document is sent.
TEST_F(ClientRunTest, AnUntrustedTlsServerIsRefused) {
    const RunResult made =
        run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
             "/CN=127.0.0.1", "-keyout", (m_scratch / "key.pem").string(), "-out",
             (m_scratch / "cert.pem").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const int port = closed_port();
    ASSERT_GT(port, 0);
    // openssl tells on standard output that it accepts connections.
    Started tls({"/bin/sh", "-c",
                 "exec openssl s_server -accept 127.0.0.1:" + std::to_string(port) +
                     " -cert cert.pem -key key.pem 1>&2"},
                [this] {
                    RunOptions options;
                    options.cwd = m_scratch.path();
                    return options;
                }());
    ASSERT_TRUE(tls.wait_for_error_text("ACCEPT", 60)) << tls.error_text();
    fs::copy_file(kCorpus / "rtf-japanese.rtf", m_scratch / "secret.rtf");
    const std::string url = "https://127.0.0.1:" + std::to_string(port);
    const RunResult result = run_in(".", {"secret.rtf", "--server", url});
    EXPECT_EQ(result.status, 30) << result.err;
    // The refusal comes in the handshake or right after it, as OpenSSL reports it.
    const std::string refused = "Pravel [client] the server " + url + " cannot be ";
    const std::vector<std::string> lines = {
        refused + "trusted (its TLS certificate does not verify, or names another host)",
        refused + "reached over TLS (the TLS connection failed)"};
    EXPECT_NE(std::find(lines.begin(), lines.end(), lines_of(result.err).back()), lines.end())
        << result.err;
    EXPECT_FALSE(fs::exists(m_scratch / "secret.pdf"));
    kill(tls.pid(), SIGTERM);
    // Nothing of the document reached the server: it saw no request at all.
    EXPECT_EQ(tls.finish().err.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace pravel::test

namespace pravel::test {
namespace {

// What the real offices cannot be made to show, with the stand-in server: a fault of the server
// (500) ends the run with one line; a full queue (503) is asked again after its Retry-After.
class ClientOfStandInTest : public EndToEndTest {};

// The server's PDF waits in the run's private folder, but is placed with the modes the umask
// gives, as a PDF of a local run is.
TEST_F(ClientOfStandInTest, APlacedPdfTakesTheUmasksModes) {
    RunningServer server(m_scratch, {});
    ASSERT_TRUE(server.ready()) << server.process().error_text();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    write_file(m_scratch / "a.rtf", "{\\rtf1 x}\n%%EOF\n");
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        fs::remove(m_scratch / "a.pdf");
        const mode_t saved = ::umask(mask);
        const RunResult result = pravel({"a.rtf", "--server", url}, scratch_options());
        ::umask(saved);
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat status {};
        ASSERT_EQ(::stat((m_scratch / "a.pdf").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask);
    }
}

TEST_F(ClientOfStandInTest, AFaultEndsTheRunAndAFullQueueIsAskedAgain) {
    RunningServer server(m_scratch, {"--jobs", "1", "--queue", "0"});
    ASSERT_TRUE(server.ready()) << server.process().error_text();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    // The stand-in's "PDF" ends as the document does: complete.
    for (const char* name : {"fault-a.rtf", "hold-b.rtf", "c.rtf"}) {
        write_file(m_scratch / name, "{\\rtf1 x}\n%%EOF\n");
    }

    const RunResult fault =
        pravel({"fault-a.rtf", "c.rtf", "--server", url, "--keep-going"}, scratch_options());
    EXPECT_EQ(fault.status, 30) << fault.err;
    EXPECT_EQ(lines_of(fault.err).back(),
              "Pravel [client] the server " + url +
                  " answered 500: the server could not convert the documents");
    EXPECT_FALSE(fs::exists(m_scratch / "c.pdf"));

    // A document past --max-upload: the server answers, or ends the connection, before the upload
    // is whole; the write that meets the closed connection must not end the run by SIGPIPE.
    {
        RunningServer small(m_scratch, {"--max-upload", "1K"});
        ASSERT_TRUE(small.ready()) << small.process().error_text();
        const std::string small_url = "http://127.0.0.1:" + std::to_string(small.port());
        write_file(m_scratch / "big.rtf", "{\\rtf1 " + std::string(4 << 20, 'x') + "}\n%%EOF\n");
        const RunResult big = pravel({"big.rtf", "--server", small_url}, scratch_options());
        EXPECT_EQ(big.status, 30) << big.err;
        EXPECT_EQ(
            lines_of(big.err).back().rfind(
                "Pravel [client] the server " + small_url + " did not take the document (", 0),
            0u)
            << big.err;
        EXPECT_FALSE(fs::exists(m_scratch / "big.pdf"));
    }

    // The server's 422 and 504 answers name the document as the client sent it; the lines name it
    // as it was given, with status 10, and --keep-going goes on past them.
    fs::create_directories(m_scratch / "in");
    for (const char* name : {"in/fail-d.rtf", "in/timeout-e.rtf"}) {
        write_file(m_scratch / name, "{\\rtf1 x}\n%%EOF\n");
    }
    const RunResult failed =
        pravel({"in/fail-d.rtf", "in/timeout-e.rtf", "c.rtf", "--server", url, "--keep-going"},
               scratch_options());
    EXPECT_EQ(failed.status, 10) << failed.err;
    EXPECT_EQ(lines_starting_with(failed.err, "Pravel [convert]"),
              (std::vector<std::string>{
                  "Pravel [convert] 'in/fail-d.rtf' is password-protected",
                  "Pravel [convert] 'in/timeout-e.rtf' took longer than 120 s",
                  "Pravel [convert] c.rtf -> c.pdf",
                  "Pravel [convert] converted 1 of 3; failed: in/fail-d.rtf, in/timeout-e.rtf"}));
    fs::remove(m_scratch / "c.pdf");

    std::vector<std::string> command = {kPravel.string(), "hold-b.rtf", "--server", url};
    Started held(command, scratch_options());
    ASSERT_TRUE(wait_for_file(server.control() / "started"));
    Started waiting({kPravel.string(), "c.rtf", "--server", url}, scratch_options());
    ASSERT_TRUE(server.process().wait_for_error_text("\"status\": 503"));
    write_file(server.control() / "release", "");
    const RunResult first = held.finish();
    EXPECT_EQ(first.status, 0) << first.err;
    const RunResult second = waiting.finish();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(lines_of(second.err).back(), "Pravel [convert] c.rtf -> c.pdf");
    EXPECT_TRUE(fs::exists(m_scratch / "hold-b.pdf"));
}

// The report of a run through a server names the office the server's answer names; the stand-in
// names none, so the entry holds null, though this machine has an office of its own. A full
// temporary folder on the server (507) ends the run as a failure of the server, asked once.
TEST_F(ClientOfStandInTest, TheReportTakesTheServersOfficeAndAFullServerIsAskedOnce) {
    RunningServer server(m_scratch, {"--jobs", "1"});
    ASSERT_TRUE(server.ready()) << server.process().error_text();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    for (const char* name : {"c.rtf", "full-d.rtf"}) {
        write_file(m_scratch / name, "{\\rtf1 x}\n%%EOF\n");
    }
    const RunResult converted =
        pravel({"c.rtf", "--server", url, "--report", "r.jsonl"}, scratch_options());
    EXPECT_EQ(converted.status, 0) << converted.err;
    const std::string entry = read_file(m_scratch / "r.jsonl");
    EXPECT_NE(entry.find("\"outcome\":\"converted\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"office_version\":null"), std::string::npos) << entry;

    const RunResult full = pravel({"full-d.rtf", "--server", url}, scratch_options());
    EXPECT_EQ(full.status, 30) << full.err;
    EXPECT_EQ(lines_of(full.err).back(),
              "Pravel [client] the server " + url +
                  " answered 507: no space left in the server's temporary folder");
    EXPECT_FALSE(fs::exists(m_scratch / "full-d.pdf"));
    kill(server.pid(), SIGTERM);
    const RunResult ended = server.process().finish();
    std::size_t asked = 0;
    for (const std::string& line : lines_of(ended.err)) {
        if (line.find("\"status\": 507") != std::string::npos) ++asked;
    }
    EXPECT_EQ(asked, 1u) << ended.err;
}

}  // namespace
}  // namespace pravel::test

namespace pravel::test {
namespace {

// SIGINT while a request is under way: the run ends by the signal as a local one does, and its
// temporary folder goes with it.
TEST_F(ClientOfStandInTest, AnInterruptDuringARequestLeavesNothing) {
    RunningServer server(m_scratch, {"--jobs", "1"});
    ASSERT_TRUE(server.ready()) << server.process().error_text();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    write_file(m_scratch / "hold-a.rtf", "{\\rtf1 x}\n%%EOF\n");
    Started client({kPravel.string(), "hold-a.rtf", "--server", url}, scratch_options());
    ASSERT_TRUE(wait_for_file(server.control() / "started"));
    EXPECT_FALSE(entries_starting_with(m_tmp, "loffice-sandbox").empty());
    kill(client.pid(), SIGINT);
    const RunResult ended = client.finish();
    EXPECT_EQ(ended.status, 130) << ended.err;
    write_file(server.control() / "release", "");
    EXPECT_FALSE(fs::exists(m_scratch / "hold-a.pdf"));
    // TearDown: no temporary sandbox left in TMPDIR.
}

}  // namespace
}  // namespace pravel::test
