#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "support/owner_folders.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

class HostileDocumentsTest : public EndToEndTest {
  protected:
    RunOptions m_options = scratch_options();

    // The documents of tests/e2e/hostile_documents.py, made in the scratch directory; the
    // bombs' content inflates to `mib` MiB.
    void make_hostile_documents(int mib) {
        const RunResult made = run(
            {"/usr/bin/python3", (kSourceDir / "tests" / "e2e" / "hostile_documents.py").string(),
             m_scratch.path().string(), std::to_string(mib)});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // A flat text document of `paragraphs` paragraphs: the office needs far more memory for it
    // than a small one (about 600 MiB for 100,000), and no archive bound applies to it.
    fs::path write_large_flat_text(const std::string& name, int paragraphs) {
        std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
            "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body>"
            "<office:text>";
        std::string paragraph = "<text:p>";
        for (int i = 0; i < 40; ++i) paragraph += "word ";
        paragraph += "</text:p>\n";
        text.reserve(text.size() + paragraph.size() * static_cast<std::size_t>(paragraphs) + 64);
        for (int i = 0; i < paragraphs; ++i) text += paragraph;
        text += "</office:text></office:body></office:document>\n";
        write_file(m_scratch / name, text);
        return m_scratch / name;
    }
};

// Whether `line` is `pattern`, whose one "*" (if any) stands for a number.
bool matches(const std::string& line, const std::string& pattern) {
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) return line == pattern;
    const std::string head = pattern.substr(0, star);
    const std::string tail = pattern.substr(star + 1);
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    return number.find_first_not_of("0123456789") == std::string::npos;
}

// The hostile shapes, each with the outcome it has: every one ends within its bound with a line
// saying why, and leaves nothing behind (checked by the fixture's tear-down).
TEST_F(HostileDocumentsTest, EachShapeEndsWithinItsBound) {
    make_hostile_documents(520);
    ASSERT_EQ(::mkfifo((m_scratch / "fifo.odt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", m_scratch / "zero.odt");
    fs::create_symlink("loop.odt", m_scratch / "loop.odt");
    write_file(m_scratch / "empty.odt", "");
    copy_fixture("three-pages.fodt");
    ASSERT_EQ(pravel({"three-pages.fodt", "-d", "given", "-f", "PDF"}, m_options).status, 0);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;  // a line of standard error, whole; a "*" stands for a number
        bool office_started;
    };
    const std::string c = "Pravel [convert] ";
    const std::vector<Case> cases = {
        {{"bomb.odt"},
         10,
         c + "'bomb.odt' would expand to 520 MiB (limit 512 MiB); not opened",
         false},
        {{"bomb.docx"},
         10,
         c + "'bomb.docx' would expand to 520 MiB (limit 512 MiB); not opened",
         false},
        {{"bomb.docx", "--jobs", "2"},
         10,
         c + "'bomb.docx' would expand to 520 MiB (limit 512 MiB); not opened",
         false},
        // Past the total size, the ratio of the one large part still gives it away.
        {{"bomb.odt", "--max-expanded", "1G"},
         10,
         c + "'bomb.odt' would expand its part 'content.xml' * times, to 520 MiB (limit 200 "
             "times for a part over 10 MiB); not opened",
         false},
        {{"fifo.odt"}, 10, c + "'fifo.odt' is a named pipe (FIFO), not a file", false},
        {{"fifo.odt", "--jobs", "2"},
         10,
         c + "'fifo.odt' is a named pipe (FIFO), not a file",
         false},
        {{"zero.odt"}, 10, c + "'zero.odt' is a character device, not a file", false},
        // The office's parser refuses the nested entities rather than expanding them.
        {{"laughs.fodt"},
         10,
         c + "'laughs.fodt' cannot be read as a document (damaged, or of a kind the office does "
             "not know)",
         true},
        {{"nested.fodt"}, 0, c + "nested.fodt -> nested.pdf", true},
        {{"empty.odt"},
         10,
         c + "'empty.odt' is not a valid OpenDocument text document (empty)",
         false},
        {{"given.pdf", "-d", "again"}, 0, c + "given.pdf -> again.pdf", true},
        {{"loop.odt"},
         21,
         "Pravel [common] input file 'loop.odt' cannot be read: Too many levels of symbolic links",
         false},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.args;
        args.insert(args.end(), {"--timeout", "120"});
        const RunResult r = pravel(args, m_options);
        EXPECT_EQ(r.status, k.status) << k.args[0] << "\n" << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return matches(line, k.line); }))
            << k.args[0] << "\n"
            << r.err;
        EXPECT_EQ(r.err.find("exec_cli") != std::string::npos ||
                      r.err.find("loConvert.py") != std::string::npos,
                  k.office_started)
            << k.args[0] << "\n"
            << r.err;
    }
}

// A real office that grows past --max-memory is ended close to the bound, alone or in a list.
TEST_F(HostileDocumentsTest, OfficePastTheMemoryBoundIsEnded) {
    write_large_flat_text("large.fodt", 100000);
    copy_fixture("three-pages.fodt");
    const std::string reason = "Pravel [convert] 'large.fodt' needed more than 300 MiB of memory";

    const RunResult alone = pravel({"large.fodt", "--max-memory", "300M", "--trace"}, m_options);
    EXPECT_EQ(alone.status, 10) << alone.err;
    const std::vector<std::string> lines = lines_of(alone.err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), reason), lines.end()) << alone.err;
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Pravel [exec_cli] memory limit reached, terminating child"),
              lines.end());
    EXPECT_FALSE(fs::exists(m_scratch / "large.pdf"));

    // In a list: the document fails on its own, the others still convert in a fresh office.
    const RunResult listed = pravel({"three-pages.fodt", "large.fodt", "three-pages.fodt", "-d",
                                     "out/", "--jobs", "1", "--keep-going", "--max-memory", "300M"},
                                    m_options);
    EXPECT_EQ(listed.status, 10) << listed.err;
    const std::vector<std::string> listed_lines = lines_of(listed.err);
    EXPECT_NE(std::find(listed_lines.begin(), listed_lines.end(), reason), listed_lines.end())
        << listed.err;
    EXPECT_NE(std::find(listed_lines.begin(), listed_lines.end(),
                        "Pravel [convert] converted 2 of 3; failed: large.fodt"),
              listed_lines.end())
        << listed.err;
    EXPECT_TRUE(fs::exists(m_scratch / "out" / "three-pages.pdf"));
    EXPECT_TRUE(fs::exists(m_scratch / "out" / "three-pages_0001.pdf"));
}

// The time limit given, without and with --jobs: a stand-in office that never ends is ended at
// it with everything it started.
TEST_F(HostileDocumentsTest, TimeoutEndsTheOfficeTree) {
    // The subshells carry the script's arguments, so the tear-down finds any that is left. The
    // short start that prepares a profile ends at once.
    write_script(m_scratch / "bin" / "soffice",
                 "case \"$*\" in *--terminate_after_init*) exit 0 ;; esac\n"
                 "(sleep 300; :) &\n(sleep 301; :)\n");
    m_options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
    write_file(m_scratch / "a.fodt", "input");
    write_file(m_scratch / "b.fodt", "input");
    const std::string reason = "Pravel [convert] the time limit of 1 s was reached";
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2", "--keep-going"}}) {
        std::vector<std::string> args{"a.fodt", "b.fodt", "--timeout", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = pravel(args, m_options);
        EXPECT_EQ(r.status, 10) << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        const auto reasons = std::count(lines.begin(), lines.end(), reason);
        EXPECT_EQ(reasons, extra.empty() ? 1 : 2) << r.err;
        EXPECT_TRUE(live_processes_with_argument_containing(m_scratch.path().string()).empty());
    }
}

// kill -9 of Pravel itself: the office goes too, and a kept sandbox is usable by the next run,
// which removes what the killed run left there.
TEST_F(HostileDocumentsTest, OfficeNeverOutlivesPravel) {
    write_large_flat_text("large.fodt", 60000);
    copy_fixture("three-pages.fodt");
    const fs::path kept = m_scratch / "kept";
    struct Case {
        std::string what;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"one office", {"large.fodt", "--sandbox", kept.string()}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kPravel.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Started run(argv, m_options);
        ASSERT_TRUE(run.wait_for_error_text(c.what == "one office"
                                                ? "loConvert.py LoConvert Entering ..."
                                                : "Pravel [convert] 1/4 three-pages.fodt"))
            << c.what;
        ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
        (void)run.finish();
        EXPECT_TRUE(no_process_left_with_argument_containing(m_scratch.path().string(),
                                                             std::chrono::seconds(30)))
            << c.what;
    }
    // The next run on the kept sandbox converts, after saying what it removed.
    const RunResult again = pravel({"three-pages.fodt", "--sandbox", kept.string()}, m_options);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("Pravel [convert] removed what an ended run left in the sandbox \"" +
                             kept.string() + "\": payload."),
              std::string::npos)
        << again.err;
    EXPECT_EQ(entries_starting_with(kept, "tmp."), std::vector<std::string>{});
    EXPECT_EQ(entries_starting_with(kept, "payload."), std::vector<std::string>{});
}

// The same with --jobs 4: four office trees in one process group, ended at the same moment.
TEST_F(HostileDocumentsTest, OfficesOfJobsNeverOutlivePravel) {
    write_large_flat_text("large.fodt", 60000);
    copy_fixture("three-pages.fodt");
    std::vector<std::string> argv{kPravel.string(), "three-pages.fodt", "large.fodt", "large.fodt",
                                  "large.fodt",     "--jobs",           "4",          "-d",
                                  "jobs/"};
    Started run(argv, m_options);
    ASSERT_TRUE(run.wait_for_error_text("Pravel [convert] 1/4 three-pages.fodt"));
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    (void)run.finish();
    EXPECT_TRUE(no_process_left_with_argument_containing(m_scratch.path().string(),
                                                         std::chrono::seconds(30)));
    // The killed run's temporary sandbox goes with a later run (see the next test).
    const RunResult next = pravel({"three-pages.fodt", "-d", "next"}, m_options);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(entries_starting_with(m_tmp, "loffice-sandbox"), std::vector<std::string>{});
}

// A temporary sandbox holds its run's lock: a later run removes one whose lock is free (its run
// was killed), and keeps every other kind of folder that looks like one.
TEST_F(HostileDocumentsTest, TemporarySandboxOfAnEndedRunIsRemoved) {
    const OwnerFolders folders(m_tmp, "loffice-sandbox");
    copy_fixture("three-pages.fodt");
    const RunResult r = pravel({"three-pages.fodt"}, m_options);
    EXPECT_EQ(r.status, 0) << r.err;
    folders.expect_swept();
}

}  // namespace
}  // namespace pravel::test
