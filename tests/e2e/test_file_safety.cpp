// The cases in which a run could lose a file or report a failure wrongly, one row each: -w on
// another file system, names taken twice in one run, the input itself, tables larger than a
// sheet, the office's plain-text fallback, input and output names the system cannot use, full
// or missing temporary folders, and where a climbing -d writes. Rows that need a file system of
// their own mount a small tmpfs (root only) and are skipped where mounting is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

const std::string kConvert = "Pravel [convert] ";
const std::string kCommon = "Pravel [common] ";
const std::string kOldBytes = "%PDF-1.4 the old file\n%%EOF\n";
const std::string kOfficeStart = "loConvert.py LoConvert Entering";

bool has_line(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t office_starts(const std::string& err) {
    std::size_t count = 0;
    for (std::size_t at = err.find(kOfficeStart); at != std::string::npos;
         at = err.find(kOfficeStart, at + 1)) {
        ++count;
    }
    return count;
}

class FileSafetyTest;

// What a row sets up before its run and keeps alive during it.
struct Prepared {
    std::vector<std::string> args;
    RunOptions options;
    std::vector<std::unique_ptr<TmpfsMount>> mounts;
    std::string skip;  // set when the row cannot run here
};

struct Row {
    const char* name;
    std::function<void(FileSafetyTest&, Prepared&)> prepare;
    std::function<void(FileSafetyTest&, const RunResult&)> check;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class FileSafetyTest : public EndToEndTest, public testing::WithParamInterface<Row> {
  public:
    const fs::path& scratch() const { return m_scratch.path(); }
    fs::path fixture(const std::string& name, const fs::path& as) { return copy_fixture(name, as); }
    RunOptions options() const { return scratch_options(); }

    // A tmpfs of `size` at scratch/`name`, kept mounted by `prepared`; nullptr (with the
    // row's skip set) where it cannot be mounted.
    TmpfsMount* mount(Prepared& prepared, const std::string& name, const std::string& size) {
        prepared.mounts.push_back(std::make_unique<TmpfsMount>(m_scratch / name, size));
        if (!prepared.mounts.back()->available()) {
            prepared.skip = prepared.mounts.back()->why();
            return nullptr;
        }
        return prepared.mounts.back().get();
    }
};

std::string long_name(std::size_t bytes, const std::string& extension) {
    return std::string(bytes - extension.size(), 'n') + extension;
}

const std::vector<Row> kRows = {
    // 1: -w onto a PDF on a full file system on another device.
    {"ReplaceOnFullOtherFileSystem",
     [](FileSafetyTest& t, Prepared& p) {
         TmpfsMount* full = t.mount(p, "full", "256k");
         if (full == nullptr) return;
         write_file(full->path() / "doc.pdf", kOldBytes);
         full->fill();
         t.fixture("three-pages.fodt", "doc.fodt");
         p.args = {"doc.fodt", "-p", "full", "-w"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 10);
         EXPECT_TRUE(has_line(r.err, kCommon + "failed to replace \"full/doc.pdf\": " +
                                         std::generic_category().message(ENOSPC)))
             << r.err;
         EXPECT_EQ(read_file(t.scratch() / "full" / "doc.pdf"), kOldBytes);
         EXPECT_EQ(entries_starting_with(t.scratch() / "full", ""),
                   (std::vector<std::string>{"doc.pdf", "filler"}));
     }},
    // 2: two documents of one run given the same name with -w, one after the other.
    {"SameNameTwiceWithOverwrite",
     [](FileSafetyTest& t, Prepared& p) {
         t.fixture("three-pages.fodt", "small.fodt");
         t.fixture("three-pages.fodg", "x.fodg");
         write_file(t.scratch() / "out" / "same.pdf", kOldBytes);
         p.args = {"small.fodt", "x.fodg", "-p", "out", "-d", "same", "-w"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "small.fodt -> out/same.pdf")) << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "x.fodg -> out/same_0001.pdf")) << r.err;
         EXPECT_NE(read_file(t.scratch() / "out" / "same.pdf"), kOldBytes);
         EXPECT_NE(pdf_text(t.scratch() / "out" / "same.pdf"),
                   pdf_text(t.scratch() / "out" / "same_0001.pdf"));
     }},
    // 2: the same with two offices at once.
    {"SameNameTwiceWithOverwriteAndJobs",
     [](FileSafetyTest& t, Prepared& p) {
         t.fixture("three-pages.fodt", "x.fodt");
         t.fixture("three-pages.fodg", "x.fodg");
         p.args = {"x.fodt", "x.fodg", "-p", "out", "-w", "--jobs", "2"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "1/2 x.fodt -> out/x.pdf")) << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "2/2 x.fodg -> out/x_0001.pdf")) << r.err;
         EXPECT_EQ(entries_starting_with(t.scratch() / "out", ""),
                   (std::vector<std::string>{"x.pdf", "x_0001.pdf"}));
     }},
    // 3: tables larger than a sheet fail before any office starts; --keep-going goes on.
    {"TablesBeyondTheSheetLimits",
     [](FileSafetyTest& t, Prepared& p) {
         std::string rows;
         for (long k = 1; k <= 1048577; ++k) rows += std::to_string(k % 10) + "\n";
         write_file(t.scratch() / "rows.csv", rows);
         std::string wide;
         for (int k = 1; k <= 17000; ++k) wide += std::to_string(k) + (k < 17000 ? "," : "\n");
         write_file(t.scratch() / "wide.csv", wide + wide);
         t.fixture("three-pages.fodt", "good.fodt");
         p.args = {"rows.csv", "wide.csv", "good.fodt", "-f", "PDF", "--keep-going"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 10);
         EXPECT_TRUE(has_line(r.err, kConvert +
                                         "'rows.csv' has more than 1,048,576 rows, which the "
                                         "office cannot hold: rows after that would be missing"))
             << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert +
                                         "'wide.csv' has more than 16,384 columns, which the "
                                         "office cannot hold: columns after that would be "
                                         "missing"))
             << r.err;
         EXPECT_EQ(office_starts(r.err), 1u) << r.err;
         EXPECT_EQ(entries_starting_with(t.scratch(), "rows."),
                   std::vector<std::string>{"rows.csv"});
         EXPECT_EQ(entries_starting_with(t.scratch(), "wide."),
                   std::vector<std::string>{"wide.csv"});
         EXPECT_TRUE(fs::exists(t.scratch() / "good.pdf"));
     }},
    // 3: a CSV exactly as wide as a sheet converts whole.
    {"TableAtTheColumnLimitConverts",
     [](FileSafetyTest& t, Prepared& p) {
         std::string wide;
         for (int k = 1; k <= 16384; ++k) wide += std::to_string(k) + (k < 16384 ? "," : "\n");
         write_file(t.scratch() / "edge.csv", wide + wide);
         p.args = {"edge.csv", "-f", "PDF"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_NE(pdf_text(t.scratch() / "edge.pdf").find("16383 16384"), std::string::npos);
     }},
    // 4: a PDF given as input with -w is never replaced by its own output.
    {"InputPdfWithOverwrite",
     [](FileSafetyTest& t, Prepared& p) {
         t.fixture("three-pages.fodt", "doc.fodt");
         const RunResult made = pravel({"doc.fodt", "-f", "PDF"}, t.options());
         ASSERT_EQ(made.status, 0) << made.err;
         fs::remove(t.scratch() / "doc.fodt");
         fs::copy_file(t.scratch() / "doc.pdf", t.scratch() / "original.pdf");
         p.args = {"doc.pdf", "-w"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "doc.pdf -> doc_0001.pdf")) << r.err;
         EXPECT_EQ(read_file(t.scratch() / "doc.pdf"), read_file(t.scratch() / "original.pdf"));
         EXPECT_EQ(pdf_info(t.scratch() / "doc_0001.pdf", "Pages"), "3");
     }},
    // 5: -w onto symbolic links, on another file system and on the same one: the links are
    // replaced, their targets keep their bytes.
    {"ReplaceSymbolicLinks",
     [](FileSafetyTest& t, Prepared& p) {
         TmpfsMount* other = t.mount(p, "other", "4m");
         if (other == nullptr) return;
         for (const fs::path& dir : {t.scratch() / "other", t.scratch() / "same"}) {
             fs::create_directories(dir);
             write_file(dir / "victim.txt", "victim");
             fs::create_symlink("victim.txt", dir / "v.pdf");
             fs::copy_file(kFixtures / "three-pages.fodt", dir / "v.fodt");
         }
         p.args = {"other/v.fodt", "same/v.fodt", "-w"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         for (const fs::path& dir : {t.scratch() / "other", t.scratch() / "same"}) {
             SCOPED_TRACE(dir);
             EXPECT_FALSE(fs::is_symlink(dir / "v.pdf"));
             EXPECT_EQ(pdf_info(dir / "v.pdf", "Pages"), "3");
             EXPECT_EQ(read_file(dir / "victim.txt"), "victim");
             EXPECT_EQ(entries_starting_with(dir, ""),
                       (std::vector<std::string>{"v.fodt", "v.pdf", "victim.txt"}));
         }
     }},
    // 6: a loop of links and a name too long are unreadable inputs; --keep-going goes on.
    {"UnreadableInputNamesKeepGoing",
     [](FileSafetyTest& t, Prepared& p) {
         fs::create_symlink("loop2", t.scratch() / "loop1");
         fs::create_symlink("loop1", t.scratch() / "loop2");
         t.fixture("three-pages.fodt", "good.fodt");
         p.args = {"loop1", long_name(305, ".odt"), "good.fodt", "--keep-going"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 21);
         EXPECT_TRUE(has_line(r.err, kCommon + "input file 'loop1' cannot be read: " +
                                         std::generic_category().message(ELOOP)))
             << r.err;
         EXPECT_TRUE(has_line(
             r.err, kCommon + "input file '" + long_name(305, ".odt") +
                        "' cannot be read: " + std::generic_category().message(ENAMETOOLONG)))
             << r.err;
         EXPECT_TRUE(fs::exists(t.scratch() / "good.pdf"));
     }},
    {"UnreadableInputNamesKeepGoingWithJobs",
     [](FileSafetyTest& t, Prepared& p) {
         fs::create_symlink("loop2", t.scratch() / "loop1");
         fs::create_symlink("loop1", t.scratch() / "loop2");
         t.fixture("three-pages.fodt", "good.fodt");
         p.args = {"loop1", long_name(305, ".odt"), "good.fodt", "--keep-going", "--jobs", "2"};
     },
     [](FileSafetyTest&, const RunResult& r) {
         EXPECT_EQ(r.status, 21);
         EXPECT_TRUE(has_line(r.err, kCommon + "input file 'loop1' cannot be read: " +
                                         std::generic_category().message(ELOOP)))
             << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "3/3 good.fodt -> good.pdf")) << r.err;
     }},
    // 7: an output name too long is found before the office starts.
    {"OutputNameTooLong",
     [](FileSafetyTest& t, Prepared& p) {
         const std::string input = long_name(255, ".fodt");
         t.fixture("three-pages.fodt", "dir/x.fodt");
         fs::copy_file(t.scratch() / "dir" / "x.fodt", t.scratch() / input);
         write_file(t.scratch() / long_name(254, ".pdf"), kOldBytes);
         p.args = {input, "dir/x.fodt", "--keep-going"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 10);
         EXPECT_TRUE(has_line(r.err, kConvert + "the output name '" + std::string(250, 'n') +
                                         "_0001.pdf' is too long for its file system"))
             << r.err;
         EXPECT_EQ(office_starts(r.err), 1u) << r.err;
         EXPECT_TRUE(fs::exists(t.scratch() / "dir" / "x.pdf"));
     }},
    // 8: a full file system for the temporary folder, and for a --sandbox.
    {"FullTemporaryFolder",
     [](FileSafetyTest& t, Prepared& p) {
         TmpfsMount* full = t.mount(p, "fulltmp", "64k");
         if (full == nullptr) return;
         full->fill();
         t.fixture("three-pages.fodt", "doc.fodt");
         p.args = {"doc.fodt"};
         p.options.env["TMPDIR"] = full->path().string();
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 24);
         const std::string line = kConvert + "cannot write the office profile in '" +
                                  (t.scratch() / "fulltmp" / "loffice-sandbox").string();
         EXPECT_NE(r.err.find("\n" + line), std::string::npos) << r.err;
         EXPECT_EQ(entries_starting_with(t.scratch() / "fulltmp", ""),
                   std::vector<std::string>{"filler"});
     }},
    {"FullSandboxFileSystem",
     [](FileSafetyTest& t, Prepared& p) {
         TmpfsMount* full = t.mount(p, "fullsb", "64k");
         if (full == nullptr) return;
         full->fill();
         t.fixture("three-pages.fodt", "doc.fodt");
         p.args = {"doc.fodt", "--sandbox", "fullsb/sandbox"};
     },
     [](FileSafetyTest&, const RunResult& r) {
         EXPECT_EQ(r.status, 24);
         EXPECT_TRUE(has_line(r.err, kConvert +
                                         "cannot write the office profile in 'fullsb/sandbox': " +
                                         std::generic_category().message(ENOSPC)))
             << r.err;
     }},
    // 9: files that the office could read only as plain text, or that are empty.
    {"PlainTextFallbackFails",
     [](FileSafetyTest& t, Prepared& p) {
         write_file(t.scratch() / "text.doc", "only some words\n");
         write_file(t.scratch() / "empty.docx", "");
         p.args = {"text.doc", "empty.docx", "--keep-going"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 10);
         EXPECT_TRUE(has_line(r.err, kConvert +
                                         "'text.doc' is not a valid Word document (the office "
                                         "could read it only as plain text)"))
             << r.err;
         EXPECT_TRUE(
             has_line(r.err, kConvert + "'empty.docx' is not a valid Word document (empty)"))
             << r.err;
         EXPECT_EQ(office_starts(r.err), 1u) << r.err;
         EXPECT_EQ(entries_starting_with(t.scratch(), "text."),
                   std::vector<std::string>{"text.doc"});
     }},
    // 10: -w onto a directory or an immutable file is named before the office starts.
    {"TargetsThatCannotBeReplaced",
     [](FileSafetyTest& t, Prepared& p) {
         t.fixture("three-pages.fodt", "x.fodt");
         t.fixture("three-pages.fodt", "locked.fodt");
         fs::create_directories(t.scratch() / "x.pdf");
         write_file(t.scratch() / "locked.pdf", kOldBytes);
         if (!set_immutable_flag(t.scratch() / "locked.pdf", true)) {
             p.skip = "no immutable flag here (needs root)";
             return;
         }
         p.args = {"x.fodt", "locked.fodt", "-w", "--keep-going"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         set_immutable_flag(t.scratch() / "locked.pdf", false);
         EXPECT_EQ(r.status, 10);
         EXPECT_TRUE(has_line(r.err, kConvert + "cannot replace 'x.pdf': it is a directory"))
             << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "cannot replace 'locked.pdf': it is marked "
                                                "immutable"))
             << r.err;
         EXPECT_EQ(office_starts(r.err), 0u) << r.err;
         EXPECT_EQ(read_file(t.scratch() / "locked.pdf"), kOldBytes);
     }},
    // 10: a temporary folder that does not exist.
    {"MissingTemporaryFolder",
     [](FileSafetyTest& t, Prepared& p) {
         t.fixture("three-pages.fodt", "doc.fodt");
         p.args = {"doc.fodt"};
         p.options.env["TMPDIR"] = (t.scratch() / "missing").string();
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 30);
         EXPECT_EQ(r.err, "Pravel [parse] adding input file doc.fodt\n" + kCommon +
                              "the temporary folder '" + (t.scratch() / "missing").string() +
                              "' (TMPDIR) cannot be used: " +
                              std::generic_category().message(ENOENT) + "\n");
     }},
    // An empty TMPDIR is unset, as for mktemp: the run works in /tmp.
    {"EmptyTemporaryFolderVariable",
     [](FileSafetyTest& t, Prepared& p) {
         t.fixture("three-pages.fodt", "doc.fodt");
         p.args = {"doc.fodt"};
         p.options.env["TMPDIR"] = "";
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "doc.fodt -> doc.pdf")) << r.err;
         EXPECT_EQ(pdf_info(t.scratch() / "doc.pdf", "Pages"), "3");
     }},
    // 11: a relative -d climbs with "..", as README says.
    {"RelativeNameClimbs",
     [](FileSafetyTest& t, Prepared& p) {
         t.fixture("three-pages.fodt", "a/b/s.fodt");
         p.args = {"a/b/s.fodt", "-p", "out/deep", "-d", "../../esc"};
     },
     [](FileSafetyTest& t, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has_line(r.err, kConvert + "a/b/s.fodt -> out/deep/../../esc.pdf")) << r.err;
         EXPECT_EQ(pdf_info(t.scratch() / "esc.pdf", "Pages"), "3");
     }},
};

TEST_P(FileSafetyTest, LosesNothingAndSaysWhy) {
    const Row& row = GetParam();
    Prepared prepared;
    prepared.options = scratch_options();
    row.prepare(*this, prepared);
    if (!prepared.skip.empty()) GTEST_SKIP() << prepared.skip;
    if (HasFatalFailure()) return;
    const RunResult r = pravel(prepared.args, prepared.options);
    row.check(*this, r);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileSafetyTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pravel::test
