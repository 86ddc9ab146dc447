// Many documents: several offices (--jobs), many documents per office start, --keep-going.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const fs::path kStandInOffice = kFixtures / "stand-in-batch-office";

class ManyDocumentsTest : public EndToEndTest {
  protected:
    RunOptions m_options = scratch_options();

    // The PDFs in `dir`, each with its page count.
    static std::map<std::string, std::string> pages_by_name(const fs::path& dir) {
        std::map<std::string, std::string> pages;
        for (const std::string& name : entries_starting_with(dir, "")) {
            pages[name] = pdf_info(dir / name, "Pages");
        }
        return pages;
    }

    // Leftovers of jobs (payloads, lists, temporary PDFs, captured output): whatever lies in
    // the office profiles beside the office's own "user" folder, its ".lock" (an office ended
    // early leaves it, and the next office on that profile takes it over) and the file that
    // runs sharing the profile lock.
    static std::vector<std::string> job_files_in(const fs::path& sandbox) {
        std::vector<std::string> found;
        for (const std::string& office : entries_starting_with(sandbox, "office-")) {
            for (const std::string& name : entries_starting_with(sandbox / office, "")) {
                if (name != "user" && name != ".lock" && name != "pravel.lock") {
                    found.push_back(office + "/" + name);
                }
            }
        }
        return found;
    }

    // Inputs whose stems clash, each with its own page count, so that a PDF under the wrong
    // name shows.
    std::vector<std::string> clashing_documents() {
        copy_fixture("three-pages.fodt", "a/doc.fodt");
        copy_fixture("stale-toc.fodt", "b/doc.fodt");
        copy_fixture("four-sheets.fods", "c/doc.fods");
        copy_fixture("semicolon-utf8.csv", "d/doc.csv");
        copy_fixture("three-pages.fodt", "e/doc.fodt");
        copy_fixture("four-sheets.fods", "other.fods");
        return {"a/doc.fodt", "b/doc.fodt", "c/doc.fods", "d/doc.csv", "e/doc.fodt", "other.fods"};
    }
};

std::vector<std::string> placement_lines(const std::string& err) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_starting_with(err, "Pravel [convert] ")) {
        if (line.find(" -> ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

TEST_F(ManyDocumentsTest, SameNamesAndPagesAsOneAfterTheOther) {
    const std::vector<std::string> inputs = clashing_documents();
    std::vector<std::string> sequential_args = inputs;
    sequential_args.insert(sequential_args.end(), {"-p", "one-by-one"});
    const RunResult sequential = pravel(sequential_args, m_options);
    ASSERT_EQ(sequential.status, 0) << sequential.err;

    std::vector<std::string> parallel_args = inputs;
    parallel_args.insert(parallel_args.end(), {"-p", "parallel", "--jobs", "3"});
    const RunResult parallel = pravel(parallel_args, m_options);
    ASSERT_EQ(parallel.status, 0) << parallel.err;

    const auto expected = pages_by_name(m_scratch / "one-by-one");
    EXPECT_EQ(expected.size(), inputs.size());
    EXPECT_EQ(pages_by_name(m_scratch / "parallel"), expected);
    EXPECT_EQ(placement_lines(parallel.err),
              (std::vector<std::string>{
                  "Pravel [convert] 1/6 a/doc.fodt -> parallel/doc.pdf",
                  "Pravel [convert] 2/6 b/doc.fodt -> parallel/doc_0001.pdf",
                  "Pravel [convert] 3/6 c/doc.fods -> parallel/doc_0002.pdf",
                  "Pravel [convert] 4/6 d/doc.csv -> parallel/doc_0003.pdf",
                  "Pravel [convert] 5/6 e/doc.fodt -> parallel/doc_0004.pdf",
                  "Pravel [convert] 6/6 other.fods -> parallel/other.pdf",
              }))
        << parallel.err;
    // Without a failure the office's and the macro's lines stay out of the way.
    EXPECT_TRUE(lines_starting_with(parallel.err, "        loConvert.py").empty()) << parallel.err;
}

TEST_F(ManyDocumentsTest, DamagedDocumentInTheMiddle) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> pdfs;
        std::string last_tagged_line;  // empty: not checked
    };
    const std::string not_created = "Pravel [convert] macro did not create temporary ";
    const std::vector<Case> cases{
        {{}, {"one.pdf", "two.pdf"}, not_created},
        {{"--jobs", "2"}, {"one.pdf", "two.pdf"}, not_created},
        {{"--keep-going"},
         {"four.pdf", "one.pdf", "three.pdf", "two.pdf"},
         "Pravel [convert] converted 4 of 5; failed: corrupt.docx"},
        {{"--keep-going", "--jobs", "2"},
         {"four.pdf", "one.pdf", "three.pdf", "two.pdf"},
         "Pravel [convert] converted 4 of 5; failed: corrupt.docx"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& option : c.options) label += option + " ";
        SCOPED_TRACE(label);
        // Each case in a folder of its own, so that nothing one run leaves can touch the next.
        const fs::path dir = m_scratch / ("case" + std::to_string(&c - cases.data()));
        copy_fixture("three-pages.fodt", dir / "one.fodt");
        copy_fixture("three-pages.fodt", dir / "two.fodt");
        copy_fixture("corrupt.docx", dir / "corrupt.docx");
        copy_fixture("three-pages.fodt", dir / "three.fodt");
        copy_fixture("three-pages.fodt", dir / "four.fodt");
        RunOptions options = m_options;
        options.cwd = dir;
        std::vector<std::string> args{"one.fodt",   "two.fodt",  "corrupt.docx",
                                      "three.fodt", "four.fodt", "-p",
                                      "out",        "--sandbox", (dir / "sb").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = pravel(args, options);
        EXPECT_EQ(r.status, 10) << r.err;
        EXPECT_EQ(entries_starting_with(dir / "out", ""), c.pdfs) << r.err;
        const std::vector<std::string> tagged = lines_starting_with(r.err, "Pravel [");
        ASSERT_FALSE(tagged.empty());
        EXPECT_EQ(tagged.back().rfind(c.last_tagged_line, 0), 0u) << r.err;
        // The macro's lines of the failed document are shown, whole.
        EXPECT_NE(r.err.find("        loConvert.py     ConvertDocument export failed!\n"),
                  std::string::npos)
            << r.err;
        // Nothing is left in the profiles: no payload, no PDF of a later document.
        EXPECT_EQ(job_files_in(dir / "sb"), std::vector<std::string>{}) << r.err;
    }
}

TEST_F(ManyDocumentsTest, CrashingOfficeCostsNoOtherDocument) {
    fs::create_directories(m_scratch / "bin");
    fs::create_symlink(kStandInOffice, m_scratch / "bin" / "soffice");
    m_options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
    m_options.env["STAND_IN_STARTS"] = (m_scratch / "starts").string();
    for (const std::string name : {"a.fodt", "b.fodt", "crash.fodt", "c.fodt", "d.fodt"}) {
        write_file(m_scratch / name, "input");
    }
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> pdfs;
        std::string starts;
    };
    const std::vector<Case> cases{
        // The crash cuts the list; the crashing document is tried alone and fails alone; the
        // rest goes to a fresh office.
        {{"--keep-going"},
         {"a.pdf", "b.pdf", "c.pdf", "d.pdf"},
         "a.fodt b.fodt crash.fodt c.fodt d.fodt\ncrash.fodt\nc.fodt d.fodt\n"},
        {{}, {"a.pdf", "b.pdf"}, "a.fodt b.fodt crash.fodt c.fodt d.fodt\ncrash.fodt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "stop" : "keep going");
        fs::remove_all(m_scratch / "out");
        fs::remove(m_scratch / "starts");
        std::vector<std::string> args{"a.fodt", "b.fodt", "crash.fodt", "c.fodt", "d.fodt",
                                      "-p",     "out",    "--jobs",     "1",      "--no-verify"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = pravel(args, m_options);
        EXPECT_EQ(r.status, 10) << r.err;
        EXPECT_EQ(entries_starting_with(m_scratch / "out", ""), c.pdfs) << r.err;
        EXPECT_EQ(read_file(m_scratch / "starts"), c.starts);
        const std::string failure =
            "Pravel [exec_cli] child exited with code 11\n"
            "Pravel [convert] the office ended with signal 11 before writing the PDF\n"
            "Pravel [convert] macro did not create temporary " +
            m_tmp.string() + "/loffice-sandbox";
        EXPECT_NE(r.err.find(failure), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("stand-in office converting crash.fodt\n"), std::string::npos);
        if (!c.options.empty()) {
            EXPECT_EQ(lines_of(r.err).back(),
                      "Pravel [convert] converted 4 of 5; failed: crash.fodt");
        }
    }
}

TEST_F(ManyDocumentsTest, SandboxWithJobsKeepsOneProfilePerOffice) {
    for (const std::string name : {"a", "b", "c"}) copy_fixture("three-pages.fodt", name + ".fodt");
    const fs::path sandbox = m_scratch / "sb";
    const std::vector<std::string> args{"--trace", "a.fodt", "b.fodt",    "c.fodt",
                                        "--jobs",  "2",      "--sandbox", sandbox.string()};
    for (const std::string verb : {"creating ", "re-using existing "}) {
        SCOPED_TRACE(verb);
        const RunResult r = pravel(args, m_options);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string office : {"office-1", "office-2"}) {
            const fs::path macro =
                sandbox / office / "user" / "Scripts" / "python" / "loConvert.py";
            EXPECT_NE(r.err.find("Pravel [convert] " + verb + "\"" + macro.string() + "\"\n"),
                      std::string::npos)
                << r.err;
        }
        EXPECT_EQ(job_files_in(sandbox), std::vector<std::string>{});
        // With --trace each document's macro lines come before its line, and each office's
        // output at its end.
        const auto macro = r.err.find("        loConvert.py     ConvertDocument  b.fodt exported");
        const auto placed = r.err.find("Pravel [convert] 2/3 b.fodt -> b");
        EXPECT_NE(macro, std::string::npos) << r.err;
        EXPECT_LT(macro, placed) << r.err;
        EXPECT_NE(r.err.find("Pravel [exec_cli] output of office 2:\n"), std::string::npos);
    }
    EXPECT_EQ(entries_starting_with(m_scratch.path(), "a"),
              (std::vector<std::string>{"a.fodt", "a.pdf", "a_0001.pdf"}));
    EXPECT_EQ(entries_starting_with(sandbox, ""),
              (std::vector<std::string>{"office-1", "office-2"}));
}

// With the umask most systems start with, what a run keeps in its temporary sandbox while a
// document is converted (the office's profile, the list of jobs, each job's folder and payload)
// is its user's alone.
TEST_F(ManyDocumentsTest, FilesOfARunInFlightAreUnreadableByAnotherUser) {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root to try the files as nobody";
    fs::create_directories(m_scratch / "bin");
    fs::create_symlink(kStandInOffice, m_scratch / "bin" / "soffice");
    m_options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
    m_options.env["STAND_IN_STARTS"] = (m_scratch / "starts").string();
    write_file(m_scratch / "hang.fodt", "input");
    // Open on the way to the sandbox, so that only the run's own modes keep nobody out.
    fs::permissions(m_scratch.path(), fs::perms::all);
    fs::permissions(m_tmp, fs::perms::all);
    const mode_t saved = ::umask(022);
    Started run({kPravel.string(), "hang.fodt", "--jobs", "1"}, m_options);
    ::umask(saved);
    // The office reads its list of jobs and their payloads before it starts on the document.
    ASSERT_TRUE(
        eventually([&] { return fs::exists(m_scratch / "starts"); }, std::chrono::seconds(120)));
    const std::vector<std::string> sandboxes = entries_starting_with(m_tmp, "loffice-sandbox");
    ASSERT_EQ(sandboxes.size(), 1u);
    const fs::path sandbox = m_tmp / sandboxes.front();

    std::map<std::string, int> made;  // what the run made itself, by kind
    std::vector<std::string> files;
    const auto expect_mode = [](const fs::path& path, unsigned mode) {
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
    };
    expect_mode(sandbox, 0700);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sandbox)) {
        const std::string name = entry.path().filename().string();
        const bool own = name.rfind("jobs.", 0) == 0 || name.rfind("payload.", 0) == 0;
        if (entry.is_directory()) {
            if (own) expect_mode(entry.path(), 0700);
            made["folder"] += own;
        } else if (entry.is_regular_file()) {
            if (own) expect_mode(entry.path(), 0600);
            made["file"] += own;
            files.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(made["folder"], 1);  // the jobs' folder
    EXPECT_EQ(made["file"], 2);    // the list of jobs and the document's payload
    RunOptions as_nobody;
    as_nobody.run_as_user = "nobody";
    for (const std::string& file : files) {
        const RunResult read = test::run({"/bin/cat", file}, as_nobody);
        EXPECT_NE(read.status, 0) << file;
    }
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    EXPECT_EQ(run.finish().status, 128 + SIGTERM);
}

TEST_F(ManyDocumentsTest, InterruptDuringJobsLeavesNoOfficeAndNoSandbox) {
    // Documents that keep the offices busy for a while.
    std::string rows = "a,b,c\n";
    for (int i = 0; i < 20000; ++i) rows += std::to_string(i) + ",row,x\n";
    std::vector<std::string> argv{kPravel.string()};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "big" + std::to_string(i) + ".csv";
        write_file(m_scratch / name, rows);
        argv.push_back(name);
    }
    argv.insert(argv.end(), {"--jobs", "4"});
    Started run(argv, m_options);

    // Wait until four real offices (soffice.bin, below their launchers) run in the temporary
    // sandbox, then interrupt the whole process group as a terminal's Ctrl-C does.
    const auto offices_running = [&] {
        std::size_t count = 0;
        for (const int pid : live_processes_with_argument_containing(m_tmp.string())) {
            for (const int office : live_processes_named("soffice.bin")) count += pid == office;
        }
        return count;
    };
    ASSERT_TRUE(eventually([&] { return offices_running() >= 4; }, std::chrono::seconds(120)))
        << offices_running();
    ASSERT_EQ(offices_running(), 4u);
    ASSERT_EQ(kill(-run.pid(), SIGINT), 0);
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;

    // The offices need a moment to go down after the signal; TearDown then checks that none
    // remains and that the temporary sandbox is gone.
    (void)no_process_left_with_argument_containing(m_scratch.path().string(),
                                                   std::chrono::seconds(30));
}

TEST_F(ManyDocumentsTest, NoOfficeGives35WithJobs) {
    copy_fixture("three-pages.fodt");
    m_options.env["PATH"] = "/nonexistent";
    const RunResult r = pravel({"three-pages.fodt", "--jobs", "2", "--keep-going"}, m_options);
    EXPECT_EQ(r.status, 35) << r.err;
    EXPECT_FALSE(fs::exists(m_scratch / "three-pages.pdf"));
}

}  // namespace
}  // namespace pravel::test
