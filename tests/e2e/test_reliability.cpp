// Reliability: concurrent runs, faults of the office, interrupts, awkward paths.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

class ReliabilityTest : public EndToEndTest {
  protected:
    RunOptions m_options = scratch_options();
};

// Twelve inputs whose stems clash in threes, converted by six concurrent runs into one folder.
std::vector<fs::path> clashing_inputs(const fs::path& dir) {
    std::vector<fs::path> inputs;
    for (int stem = 0; stem < 4; ++stem) {
        const std::string name = "doc" + std::to_string(stem);
        inputs.push_back(dir / (name + ".fodt"));
        inputs.push_back(dir / (name + ".csv"));
        inputs.push_back(dir / (name + ".txt"));
        fs::create_directories(dir);
        fs::copy_file(kFixtures / "three-pages.fodt", inputs[inputs.size() - 3]);
        fs::copy_file(kFixtures / "semicolon-utf8.csv", inputs[inputs.size() - 2]);
        write_file(inputs.back(), "plain text " + name + "\n");
    }
    return inputs;
}

std::vector<RunResult> run_six_at_once(const std::vector<fs::path>& inputs,
                                       const std::vector<std::string>& extra,
                                       const RunOptions& options) {
    std::vector<std::unique_ptr<Started>> runs;
    for (std::size_t i = 0; i < inputs.size(); i += 2) {
        std::vector<std::string> argv{kPravel.string(), inputs[i].string(), inputs[i + 1].string(),
                                      "-p", "out"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        runs.push_back(std::make_unique<Started>(argv, options));
    }
    std::vector<RunResult> results;
    for (auto& run : runs) results.push_back(run->finish());
    return results;
}

TEST_F(ReliabilityTest, ConcurrentRunsIntoOneFolderLoseNothing) {
    const std::vector<fs::path> inputs = clashing_inputs(m_scratch / "in");
    for (const RunResult& r : run_six_at_once(inputs, {}, m_options)) {
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const std::vector<std::string> pdfs = entries_starting_with(m_scratch / "out", "doc");
    std::vector<std::string> expected;
    for (int stem = 0; stem < 4; ++stem) {
        const std::string name = "doc" + std::to_string(stem);
        expected.insert(expected.end(), {name + ".pdf", name + "_0001.pdf", name + "_0002.pdf"});
    }
    EXPECT_EQ(pdfs, expected);
    for (const std::string& pdf : pdfs) {
        EXPECT_NE(pdf_info(m_scratch / "out" / pdf, "Pages"), "") << pdf;
    }
}

// Runs replace each other's PDFs, but a run never its own: in each stem's one run that converts
// two documents of that stem, the second gets a numbered name.
TEST_F(ReliabilityTest, ConcurrentOverwritesLeaveOneCompletePdfPerStemAndRun) {
    const std::vector<fs::path> inputs = clashing_inputs(m_scratch / "in");
    for (const RunResult& r : run_six_at_once(inputs, {"-w"}, m_options)) {
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const std::vector<std::string> pdfs = entries_starting_with(m_scratch / "out", "");
    EXPECT_EQ(pdfs,
              (std::vector<std::string>{"doc0.pdf", "doc0_0001.pdf", "doc1.pdf", "doc1_0001.pdf",
                                        "doc2.pdf", "doc2_0001.pdf", "doc3.pdf", "doc3_0001.pdf"}));
    for (const std::string& pdf : pdfs) {
        EXPECT_NE(pdf_info(m_scratch / "out" / pdf, "Pages"), "") << pdf;
    }
}

// A stand-in office that behaves by the input's name: "crash" dies before writing, "partial"
// writes half a PDF and dies, "late" writes a good PDF and exits 7; anything else writes a good
// PDF and exits 0.
const char* kFaultyOffice = R"SH(
payload=$ZELVAR_LIBREOFFICE_PAYLOAD
pdf=$(sed -n 's/^    "output_pdf": "\(.*\)",$/\1/p' "$payload")
input=$(sed -n 's/^    "input_doc": "\(.*\)",$/\1/p' "$payload")
good() { printf '%%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%%%EOF\n' > "$pdf"; }
case "$input" in
  *crash*) kill -SEGV $$ ;;
  *partial*) printf '%%PDF-1.4\n1 0 obj << /Len' > "$pdf"; kill -SEGV $$ ;;
  *late*) good; exit 7 ;;
  *) good ;;
esac
)SH";

TEST_F(ReliabilityTest, FaultsOfTheOffice) {
    write_script(m_scratch / "bin" / "soffice", kFaultyOffice);
    m_options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
    for (const std::string name : {"first.fodt", "crash.fodt", "partial.fodt", "late.fodt"}) {
        write_file(m_scratch / name, "input");
    }
    struct Case {
        std::string faulty;
        int status;
        std::string line_before_last;
        std::string last_line_start;
    };
    const std::string crashed =
        "Pravel [convert] the office ended with signal 11 before writing "
        "the PDF";
    const std::vector<Case> cases = {
        {"crash.fodt", 10, crashed,
         "Pravel [convert] macro did not create temporary " + m_tmp.string()},
        {"partial.fodt", 10, crashed,
         "Pravel [convert] macro left an incomplete temporary " + m_tmp.string()},
        {"late.fodt", 0, "Pravel [exec_cli] child exited with code 7",
         "Pravel [convert] late.fodt -> out/late.pdf"},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_scratch / "out");
        const RunResult r = pravel({"first.fodt", "--no-verify", c.faulty, "-p", "out"}, m_options);
        EXPECT_EQ(r.status, c.status) << c.faulty << "\n" << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_GE(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[lines.size() - 2], c.line_before_last) << r.err;
        EXPECT_EQ(lines.back().rfind(c.last_line_start, 0), 0u) << r.err;
        // The earlier PDF is intact; a failed document leaves nothing in the output folder.
        EXPECT_NE(read_file(m_scratch / "out" / "first.pdf").find("%%EOF"), std::string::npos);
        const fs::path second = m_scratch / "out" / fs::path(c.faulty).replace_extension(".pdf");
        EXPECT_EQ(fs::exists(second), c.status == 0) << c.faulty;
    }
}

// A temporary folder with room for the office's profile but not for the PDF: the run names the
// full folder with the status of an unwritable profile, never the document, with and without
// --jobs.
TEST_F(ReliabilityTest, AFullTemporaryFolderIsNamedNotTheDocument) {
    const TmpfsMount small(m_scratch / "small-tmp", "3m");
    if (!small.available()) GTEST_SKIP() << small.why();
    write_long_text(m_scratch / "big.fodt", 3000);
    RunOptions options = m_options;
    options.env["TMPDIR"] = small.path().string();
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        SCOPED_TRACE(extra.empty() ? "one office" : "--jobs 2");
        std::vector<std::string> args = {"big.fodt", "-p", "out"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = pravel(args, options);
        EXPECT_EQ(r.status, 24) << r.err;
        const std::vector<std::string> reasons = lines_starting_with(r.err, "Pravel [convert] no");
        EXPECT_EQ(reasons, std::vector<std::string>{"Pravel [convert] no space left in the "
                                                    "temporary folder '" +
                                                    small.path().string() + "' for 'big.fodt'"})
            << r.err;
        EXPECT_EQ(r.err.find("could not export"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(m_scratch / "out" / "big.pdf"));
        EXPECT_TRUE(entries_starting_with(small.path(), "loffice-sandbox").empty());
    }
}

TEST_F(ReliabilityTest, InterruptFromTheTerminalEndsTheOffice) {
    // A document that keeps the office busy for a while: the 20,000-row CSV of the corpus, or
    // a generated one.
    std::string rows = "a,b,c\n";
    for (int i = 0; i < 20000; ++i) rows += std::to_string(i) + ",row,x\n";
    write_file(m_scratch / "big.csv", rows);
    const fs::path sandbox = m_scratch / "sb";
    Started run({kPravel.string(), "big.csv", "--sandbox", sandbox.string()}, m_options);

    // Wait until the macro runs inside the real office, then interrupt the whole process group as
    // a terminal's Ctrl-C does (the test runner started pravel as the leader of its own group).
    // The macro's first line comes once; the office's processes do not: on a fresh profile the
    // office restarts itself once before it runs the macro.
    ASSERT_TRUE(run.wait_for_error_text("loConvert.py LoConvert Entering ..."));
    ASSERT_EQ(kill(-run.pid(), SIGINT), 0);
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;

    // The office needs a moment to go down after the signal.
    EXPECT_TRUE(
        no_process_left_with_argument_containing(sandbox.string(), std::chrono::seconds(30)));
}

TEST_F(ReliabilityTest, InterruptsLeaveNothingBehind) {
    // Long enough to import that the office is still at it when the signal comes.
    std::string rows = "a,b,c\n";
    for (int i = 0; i < 40000; ++i) rows += std::to_string(i) + ",row,x\n";
    write_file(m_scratch / "big.csv", rows);
    const fs::path kept = m_scratch / "kept";

    enum class Target { process_group, pravel_alone };
    struct Case {
        std::string what;
        int signal;
        Target target;
        bool kept_sandbox;
    };
    const std::vector<Case> cases = {
        {"Ctrl-C", SIGINT, Target::process_group, false},
        {"SIGTERM", SIGTERM, Target::pravel_alone, false},
        {"SIGHUP", SIGHUP, Target::pravel_alone, false},
        {"SIGTERM, --sandbox", SIGTERM, Target::pravel_alone, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kPravel.string(), "big.csv", "-p", "out"};
        if (c.kept_sandbox) argv.insert(argv.end(), {"--sandbox", kept.string()});
        Started run(argv, m_options);
        // The macro's first line: the office is up and at work.
        ASSERT_TRUE(run.wait_for_error_text("loConvert.py LoConvert Entering ...")) << c.what;
        ASSERT_EQ(kill(c.target == Target::process_group ? -run.pid() : run.pid(), c.signal), 0);
        const RunResult r = run.finish();
        EXPECT_EQ(r.status, 128 + c.signal) << c.what << "\n" << r.err;

        // No office, no temporary sandbox, no office temporary folder (lu*.tmp).
        EXPECT_TRUE(no_process_left_with_argument_containing(m_scratch.path().string(),
                                                             std::chrono::seconds(30)))
            << c.what;
        EXPECT_EQ(entries_starting_with(m_tmp, ""), std::vector<std::string>{}) << c.what;
        EXPECT_FALSE(fs::exists(m_scratch / "out" / "big.pdf")) << c.what;
        if (c.kept_sandbox) {
            // The profile stays as it was; only this run's own files are gone.
            EXPECT_TRUE(fs::exists(kept / "user" / "registrymodifications.xcu"));
            EXPECT_TRUE(fs::exists(kept / "user" / "Scripts" / "python" / "loConvert.py"));
            EXPECT_EQ(entries_starting_with(kept, "payload."), std::vector<std::string>{});
            EXPECT_EQ(entries_starting_with(kept, "tmp."), std::vector<std::string>{});
        }
    }

    // The next run on the same file converts, in a fresh sandbox and in the kept one.
    for (const bool use_kept : {false, true}) {
        std::vector<std::string> args{"big.csv", "-p", "out", "-w"};
        if (use_kept) args.insert(args.end(), {"--sandbox", kept.string()});
        const RunResult r = pravel(args, m_options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(pdf_info(m_scratch / "out" / "big.pdf", "Pages"), "");
    }
}

TEST_F(ReliabilityTest, IgnoredHangupStaysIgnored) {
    // As under nohup: the hang-up reaches neither pravel nor the office, and the run converts.
    copy_fixture("three-pages.fodt");
    RunOptions options = m_options;
    options.ignored_signals = {SIGHUP};
    Started run({kPravel.string(), "three-pages.fodt"}, options);
    ASSERT_TRUE(run.wait_for_error_text("loConvert.py LoConvert Entering ..."));
    ASSERT_EQ(kill(-run.pid(), SIGHUP), 0);
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_info(m_scratch / "three-pages.pdf", "Pages"), "3");
}

TEST_F(ReliabilityTest, AwkwardPathsConvert) {
    // Spaces, quotes, "#", "%", non-ASCII letters, and a leading hyphen reached through "./".
    const std::string names[] = {"with space.fodt", "quote\"and'apos.fodt", "hash#percent%.fodt",
                                 "Grüße Ærø.fodt", "-leading.fodt"};
    const fs::path dir = m_scratch / "in #1 %20 ü";
    for (const std::string& name : names) copy_fixture("three-pages.fodt", dir / name);
    std::vector<std::string> args;
    for (const std::string& name : names) args.push_back("./" + name);
    args.insert(args.end(), {"-p", (m_scratch / "out 'q' #%").string(), "--sandbox",
                             (m_scratch / "sb \"x\" #% ö").string()});
    RunOptions options = m_options;
    options.cwd = dir;
    // Under a UTF-8 locale; the locale tests show the same names under the C locale.
    options.env["LC_ALL"] = "C.UTF-8";
    const RunResult r = pravel(args, options);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& name : names) {
        const fs::path pdf = m_scratch / "out 'q' #%" / fs::path(name).replace_extension(".pdf");
        EXPECT_EQ(pdf_info(pdf, "Pages"), "3") << pdf;
    }
}

TEST_F(ReliabilityTest, UnusableOutputFolders) {
    copy_fixture("three-pages.fodt", m_scratch / "doc.fodt");
    write_file(m_scratch / "a-file", "");
    RunResult r = pravel({"doc.fodt", "-p", "a-file"}, m_options);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(lines_of(r.err).back(),
              "Pravel [common] failed to create the 'a-file' target directory");

    if (!can_drop_privileges()) GTEST_SKIP() << "needs root to run the program as nobody";
    fs::create_directories(m_scratch / "readonly");
    fs::permissions(m_scratch / "readonly",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    RunOptions as_nobody = m_options;
    as_nobody.run_as_user = "nobody";
    r = pravel({"doc.fodt", "-p", "readonly/sub"}, as_nobody);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(lines_of(r.err).back(),
              "Pravel [common] failed to create the 'readonly/sub' target directory");

    // A document in a folder that takes no new file, converted beside itself: found before its
    // office starts; the earlier document's PDF stays.
    fs::create_directories(m_scratch / "writable");
    fs::permissions(m_scratch / "writable", fs::perms::all);
    copy_fixture("three-pages.fodt", m_scratch / "writable" / "first.fodt");
    copy_fixture("three-pages.fodt", m_scratch / "readonly" / "second.fodt");
    r = pravel({"writable/first.fodt", "readonly/second.fodt"}, as_nobody);
    EXPECT_EQ(r.status, 10);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[lines.size() - 2],
              "Pravel [convert] writable/first.fodt -> writable/first.pdf");
    EXPECT_EQ(lines.back(),
              "Pravel [convert] the output folder 'readonly' cannot take a new file (Permission "
              "denied); choose another one with -p");
    EXPECT_EQ(pdf_info(m_scratch / "writable" / "first.pdf", "Pages"), "3");
    EXPECT_EQ(entries_starting_with(m_scratch / "readonly", ""),
              std::vector<std::string>{"second.fodt"});
}

}  // namespace
}  // namespace pravel::test
