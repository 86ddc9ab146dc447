/*
 * Writes small reports with the program's own `report_line`, reads them back through
 * `EarlierReport`, and checks which files are rejected and which documents count as already
 * converted. The fixture supplies what the tests share: a scratch folder, default options, and the
 * context in which the lines are written. Reports are built first, then the files on disk are
 * changed, and only then are documents looked up by path and digest. A successful lookup uses up
 * an entry, so the order of the lookups is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "run/earlier_report.h"
#include "run/report_entry.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

class EarlierReportTest : public testing::Test {
  protected:
    // The options object comes from the same `m_options` that the tests later vary, so a report
    // read with `m_context.options` matches its entries' settings by construction.
    EarlierReportTest() {
        m_context.options = report_options(m_options);
        m_context.level = "PDFA";
    }

    // The line the report writer gives for `input` converted into `pdf`.
    std::string converted_line(const fs::path& input, const fs::path& pdf) const {
        // The 0.5 seconds are fixed so that the same files give the same line on every call, which
        // lets a test compare a kept line with a newly built one. The input is digested at the
        // moment of the call.
        return report_line(DocumentOutcome{{0, "converted", "", ""}, input.string(), pdf, {}},
                           m_context, 0.5, file_digest(input));
    }

    // The digest is dereferenced unchecked, so `file` must exist and be readable.
    std::string sha_of(const fs::path& file) const { return file_digest(file)->sha256; }

    ScratchDir m_scratch;
    ConversionOptions m_options;
    ReportContext m_context;
};

// A file that is not wholly a report of this program decides nothing: the run ends before it
// converts anything, naming the file and the line.
TEST_F(EarlierReportTest, DamagedOrForeignFilesAreRefused) {
    write_file(m_scratch / "a.odt", "a");
    write_file(m_scratch / "a.pdf", "pdf");
    const std::string good = converted_line(m_scratch / "a.odt", m_scratch / "a.pdf");
    const struct {
        const char* what;
        std::string content;
        const char* says;
    } cases[] = {
        {"cut off", good + good.substr(0, good.size() / 2), "line 2 of "},
        {"not JSON", "hello\n", "is not JSON"},
        {"foreign JSON", "{\"name\": \"a.odt\"}\n", "no entry of a Pravel report of schema 1"},
        {"another schema", "{\"schema\": 2}\n", "no entry of a Pravel report of schema 1"},
        {"a JSON array", "[1, 2]\n", "no entry of a Pravel report"},
        {"a member missing", "{\"schema\": 1, \"input\": \"a.odt\"}\n", "lacks \"input_path\""},
    };
    for (const auto& c : cases) {
        write_file(m_scratch / "old.jsonl", c.content);
        try {
            EarlierReport report(m_scratch / "old.jsonl", m_context.options);
            // Reached only if the constructor did not throw. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const PravelException& e) {
            EXPECT_EQ(e.exit_code, 10) << c.what;
            EXPECT_NE(e.message.find(c.says), std::string::npos) << c.what << ": " << e.message;
            EXPECT_NE(e.message.find("old.jsonl"), std::string::npos) << e.message;
        }
    }
    // A file that cannot be opened ends the run with the same exit code as a damaged one, but the
    // message carries the system's own error text instead of a line number.
    try {
        EarlierReport report(m_scratch / "missing.jsonl", m_context.options);
        ADD_FAILURE() << "a missing file accepted";
    } catch (const PravelException& e) {
        EXPECT_EQ(e.exit_code, 10);
        EXPECT_NE(e.message.find("No such file or directory"), std::string::npos) << e.message;
    }
}

// Only an entry that converted the same bytes at the same path under the same settings, whose
// PDF is still there unchanged, counts; each entry serves one document.
TEST_F(EarlierReportTest, UnchangedOnlyWithTheSameInputSettingsAndPdf) {
    for (const char* name : {"a", "b", "c", "d"}) {
        write_file(m_scratch / (std::string(name) + ".odt"), name);
        write_file(m_scratch / (std::string(name) + ".pdf"), std::string("pdf of ") + name);
    }
    const auto path = [this](const char* name) { return (m_scratch / name).string(); };
    std::string lines = "\n";  // blank lines are skipped
    // `a` is recorded twice, as when a run is given the same document twice, so two lookups of it
    // can succeed.
    for (const char* name : {"a", "a", "b", "c", "d"}) {
        lines += converted_line(m_scratch / (std::string(name) + ".odt"),
                                m_scratch / (std::string(name) + ".pdf"));
    }
    // A failed entry never makes a document unchanged.
    lines += report_line(DocumentOutcome{{10, "password", "", ""}, path("d.odt"), std::nullopt, {}},
                         m_context, 0, file_digest(m_scratch / "d.odt"));
    write_file(m_scratch / "old.jsonl", lines);
    // These changes must come after the lines are built, because each line describes the PDF as it
    // was then: `c.pdf` no longer has the recorded content, and `d.pdf` no longer exists.
    write_file(m_scratch / "c.pdf", "changed since");
    fs::remove(m_scratch / "d.pdf");

    EarlierReport report(m_scratch / "old.jsonl", m_context.options);
    const std::optional<RecordedConversion> a =
        report.take_unchanged(path("a.odt"), sha_of(m_scratch / "a.odt"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->output_path, path("a.pdf"));
    // The entry is handed back as the complete original line, newline included, so it can be
    // compared with one built again from the unchanged files.
    EXPECT_EQ(a->line, converted_line(m_scratch / "a.odt", m_scratch / "a.pdf"));
    EXPECT_TRUE(report.take_unchanged(path("a.odt"), sha_of(m_scratch / "a.odt")));  // named twice
    EXPECT_FALSE(
        report.take_unchanged(path("a.odt"), sha_of(m_scratch / "a.odt")));  // a third time
    // A lookup that finds no match uses up nothing: `b` is asked for here with the wrong bytes,
    // and its single entry still serves the correct lookup at the end.
    EXPECT_FALSE(report.take_unchanged(path("b.odt"), sha_of(m_scratch / "a.odt")));  // other bytes
    EXPECT_FALSE(report.take_unchanged(path("a.odt"), sha_of(m_scratch / "b.odt")));
    EXPECT_FALSE(report.take_unchanged(path("c.odt"), sha_of(m_scratch / "c.odt")));  // PDF changed
    EXPECT_FALSE(report.take_unchanged(path("d.odt"), sha_of(m_scratch / "d.odt")));  // PDF gone
    EXPECT_TRUE(report.take_unchanged(path("b.odt"), sha_of(m_scratch / "b.odt")));

    // A second reader of the same file starts with all entries unused, so `b` is refused here for
    // its differing level, not because the first reader has already taken it.
    ConversionOptions other = m_options;
    other.pdf_level = PdfLevel::pdfa2b;
    EarlierReport under_other(m_scratch / "old.jsonl", report_options(other));
    EXPECT_FALSE(under_other.take_unchanged(path("b.odt"), sha_of(m_scratch / "b.odt")));
}

}  // namespace
}  // namespace pravel
