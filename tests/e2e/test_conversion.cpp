// End-to-end conversions through the real office found on PATH.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

class ConversionTest : public EndToEndTest {
  protected:
    // Runs pravel in the scratch directory, its temporary sandbox inside the scratch directory.
    RunResult convert(const std::vector<std::string>& args, RunOptions options = {}) {
        if (!options.cwd) options.cwd = m_scratch.path();
        options.env.emplace("TMPDIR", m_tmp.string());
        return pravel(args, options);
    }
};

std::vector<std::string> macro_lines(const std::string& err) {
    return lines_starting_with(err, "        loConvert.py");
}

// A name in bytes that are not UTF-8 (Latin-1 here, from an older system or an archive) is
// converted: the office reads it through a name it can use, the PDF takes the document's own
// name, and the lines name the document as given; one office per document and offices on lists.
TEST_F(ConversionTest, NamesInAnyBytesConvert) {
    const std::string latin1 = "caf\xe9";
    copy_fixture("three-pages.fodt", latin1 + ".fodt");
    copy_fixture("three-pages.fodt", "d\xe9j\xe0/plain.fodt");
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        SCOPED_TRACE(mode.empty() ? "one office per document" : "--jobs 2");
        const std::string out = "out" + std::to_string(mode.size());
        std::vector<std::string> args = {latin1 + ".fodt", "d\xe9j\xe0/plain.fodt", "-p", out};
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string place = mode.empty() ? "" : "1/2 ";
        EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] " + place + latin1),
                  std::vector<std::string>{"Pravel [convert] " + place + latin1 + ".fodt -> " +
                                           out + "/" + latin1 + ".pdf"})
            << r.err;
        EXPECT_EQ(pdf_info(m_scratch / out / (latin1 + ".pdf"), "Pages"), "3");
        EXPECT_EQ(pdf_info(m_scratch / out / "plain.pdf", "Pages"), "3");
        EXPECT_EQ(entries_starting_with(m_scratch / out, ""),
                  (std::vector<std::string>{latin1 + ".pdf", "plain.pdf"}));
    }
}

// A file is read by its content: a flat OpenDocument under a packaged name, delimited text under
// a spreadsheet's name (into a sheet, as a .csv: UTF-8 with its separator found, -C csv_import
// given). Text the office would read only as plain text stays refused.
TEST_F(ConversionTest, ReadsByContentAndRefusesOnlyGarbage) {
    copy_fixture("three-pages.fodt", "flat.odt");
    copy_fixture("three-pages.fodt", "flat.docx");
    copy_fixture("four-sheets.fods", "sheets.ods");
    write_file(m_scratch / "bank.xls", "Date,Amount\n2024-01-02,100\n2024-01-03,250\n");
    write_file(m_scratch / "erp.xlsx", "Artikel;Menge\nK\xc3\xa4se;3\nBr\xc3\xb6t;5\n");
    write_file(m_scratch / "tabs.ods", "left\tright\nL1\tR1\n");
    write_file(m_scratch / "prose.xls", "only some words, no table\nat all\n");
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        SCOPED_TRACE(mode.empty() ? "one office per document" : "--jobs 2");
        const std::string out = "out" + std::to_string(mode.size());
        std::vector<std::string> args = {"flat.odt", "flat.docx", "sheets.ods", "bank.xls",
                                         "erp.xlsx", "tabs.ods",  "prose.xls",  "--keep-going",
                                         "-p",       out};
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = convert(args);
        EXPECT_EQ(r.status, 10) << r.err;
        EXPECT_EQ(pdf_info(m_scratch / out / "flat.pdf", "Pages"), "3") << r.err;
        EXPECT_EQ(pdf_info(m_scratch / out / "flat_0001.pdf", "Pages"), "3") << r.err;
        EXPECT_EQ(pdf_info(m_scratch / out / "sheets.pdf", "Pages"), "4") << r.err;
        // Cells of a sheet named after the document, not lines of a text.
        const std::string bank = pdf_text(m_scratch / out / "bank.pdf");
        EXPECT_NE(bank.find("bank"), std::string::npos) << bank;
        EXPECT_NE(bank.find("2024-01-03"), std::string::npos) << bank;
        EXPECT_EQ(bank.find("Date,Amount"), std::string::npos) << bank;
        const std::string erp = pdf_text(m_scratch / out / "erp.pdf");
        EXPECT_NE(erp.find("K\xc3\xa4se"), std::string::npos) << erp;
        EXPECT_EQ(erp.find(";"), std::string::npos) << erp;
        EXPECT_EQ(pdf_text(m_scratch / out / "tabs.pdf").find("\t"), std::string::npos);
        EXPECT_NE(pdf_text(m_scratch / out / "tabs.pdf").find("R1"), std::string::npos);
        EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] 'prose.xls'"),
                  std::vector<std::string>{"Pravel [convert] 'prose.xls' is not a valid Excel "
                                           "workbook (the office could read it only as plain "
                                           "text)"})
            << r.err;
        EXPECT_FALSE(fs::exists(m_scratch / out / "prose.pdf"));
    }
    // A separator given with -C csv_import applies as to a .csv: semicolons, so the commas stay.
    const RunResult given = convert({"bank.xls", "-C", "csv_import=59,34,76,1", "-p", "given"});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_NE(pdf_text(m_scratch / "given" / "bank.pdf").find("Date,Amount"), std::string::npos);
}

TEST_F(ConversionTest, StaleTableOfContentsIsUpdatedAndOutputIsTaggedPdfA) {
    copy_fixture("stale-toc.fodt", "docs/stale-toc.fodt");
    const RunResult r = convert({"docs/stale-toc.fodt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, banner_line());

    const fs::path pdf = m_scratch / "docs" / "stale-toc.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = pdf_text(pdf);
    EXPECT_EQ(text.find("Obsolete Entry"), std::string::npos) << text;
    const auto contents = text.find("Contents");
    ASSERT_NE(contents, std::string::npos) << text;
    EXPECT_LT(text.find("Omega Chapter", contents), text.find("First body paragraph")) << text;
    EXPECT_EQ(pdfa_part(pdf), "1");
    EXPECT_EQ(pdf_info(pdf, "Tagged"), "yes");

    // Without --trace the macro prints exactly its five lines.
    const std::vector<std::string> macro = macro_lines(r.err);
    ASSERT_EQ(macro.size(), 5u) << r.err;
    EXPECT_EQ(macro[0], "        loConvert.py LoConvert Entering ...");
    EXPECT_EQ(macro[1].rfind("        loConvert.py LoConvert fpayload " + m_tmp.string(), 0), 0u);
    EXPECT_EQ(macro[2].rfind("        loConvert.py LoConvert loading " + m_tmp.string(), 0), 0u);
    EXPECT_EQ(macro[3].rfind("        loConvert.py LoConvert json params {'input_doc': "
                             "'docs/stale-toc.fodt', ",
                             0),
              0u);
    EXPECT_EQ(macro[4].rfind("        loConvert.py     ConvertDocument  docs/stale-toc.fodt "
                             "exported to " +
                                 m_tmp.string(),
                             0),
              0u);
    EXPECT_EQ(
        lines_starting_with(r.err, "Pravel ["),
        (std::vector<std::string>{"Pravel [parse] adding input file docs/stale-toc.fodt",
                                  "Pravel [exec_cli] child exited with code 0",
                                  "Pravel [convert] docs/stale-toc.fodt -> docs/stale-toc.pdf"}));
}

TEST_F(ConversionTest, FreshSandboxSkipsTheOfficeSelfTest) {
    // The office writes this log only when it runs its graphics self-test at start-up.
    copy_fixture("three-pages.fodt");
    const fs::path sandbox = m_scratch / "fresh";
    const RunResult r = convert({"three-pages.fodt", "--sandbox", sandbox.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(sandbox / "user" / "registrymodifications.xcu"));
    EXPECT_FALSE(fs::exists(sandbox / "user" / "GraphicsRenderTests.log"));
    EXPECT_EQ(pdf_info(m_scratch / "three-pages.pdf", "Pages"), "3");
}

TEST_F(ConversionTest, PlainPdfKeepsTheProfilesTaggingDefault) {
    copy_fixture("three-pages.fodt");
    const RunResult r = convert({"three-pages.fodt", "-f", "pdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path pdf = m_scratch / "three-pages.pdf";
    EXPECT_EQ(pdfa_part(pdf), "");
    EXPECT_EQ(pdf_info(pdf, "Pages"), "3");
    // The stored export defaults ask for tagged PDF; they apply also when the macro passes its
    // own settings.
    EXPECT_EQ(pdf_info(pdf, "Tagged"), "yes");
}

TEST_F(ConversionTest, PageRanges) {
    struct Case {
        std::vector<std::string> args;
        std::string pages;
        std::vector<std::string> markers;
    };
    const std::vector<Case> cases = {
        {{"-s", "2", "-e", "3"}, "2", {"Page marker 2", "Page marker 3"}},
        {{"-s2"}, "2", {"Page marker 2", "Page marker 3"}},
        {{"-e", "1"}, "1", {"Page marker 1"}},
    };
    copy_fixture("three-pages.fodt");
    for (const Case& c : cases) {
        std::vector<std::string> args{"three-pages.fodt", "-w"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path pdf = m_scratch / "three-pages.pdf";
        EXPECT_EQ(pdf_info(pdf, "Pages"), c.pages) << c.args[0];
        const std::string text = pdf_text(pdf);
        for (const std::string& marker : c.markers) {
            EXPECT_NE(text.find(marker), std::string::npos) << marker;
        }
    }
}

TEST_F(ConversionTest, SpreadsheetPageSizes) {
    copy_fixture("four-sheets.fods");
    RunResult r = convert({"four-sheets.fods", "-p", "default"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_info(m_scratch / "default" / "four-sheets.pdf", "Page size"),
              "595.304 x 841.89 pts (A4)");

    // 300000 hundredths of a millimetre are 8503.94 points.
    r = convert({"four-sheets.fods", "-p", "large", "-y", "Large"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path large = m_scratch / "large" / "four-sheets.pdf";
    EXPECT_EQ(pdf_info(large, "Page size"), "8503.94 x 8503.94 pts");
    EXPECT_EQ(pdf_info(large, "Pages"), "4");
}

TEST_F(ConversionTest, WholeSpreadsheetLayoutGivesOnePagePerSheet) {
    const fs::path wide = kCorpus / "xlsx-wide-353cols.xlsx";
    const RunResult r =
        convert({wide.string(), "-p", m_scratch.path().string(), "-C", "WHOLESPREADSHEETLAYOUT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_info(m_scratch / "xlsx-wide-353cols.pdf", "Pages"), "1");
}

TEST_F(ConversionTest, CsvImportOptions) {
    copy_fixture("semicolon-utf8.csv");
    RunResult r = convert({"semicolon-utf8.csv", "-C", "csv_import=59,34,76,1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = pdf_text(m_scratch / "semicolon-utf8.pdf");
    // Separate columns, and UTF-8 decoded.
    EXPECT_NE(text.find("Jürgen"), std::string::npos) << text;
    EXPECT_EQ(text.find("Jürgen;"), std::string::npos) << text;
    EXPECT_NE(text.find("Århus"), std::string::npos) << text;

    // Given options win over the detection of UTF-8: read as Latin-1, split at commas.
    r = convert({"semicolon-utf8.csv", "-w", "-C", "csv_import=44,34,12,1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_text(m_scratch / "semicolon-utf8.pdf").find("Jürgen"), std::string::npos);
}

TEST_F(ConversionTest, ClashingNamesAreNumberedAndOverwriteReplaces) {
    copy_fixture("three-pages.fodt", "a.fodt");
    copy_fixture("semicolon-utf8.csv", "a.csv");
    RunResult r = convert({"a.fodt", "a.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries_starting_with(m_scratch.path(), "a"),
              (std::vector<std::string>{"a.csv", "a.fodt", "a.pdf", "a_0001.pdf"}));
    EXPECT_EQ(pdf_info(m_scratch / "a.pdf", "Pages"), "3");

    r = convert({"a.fodt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_scratch / "a_0002.pdf"));

    r = convert({"a.csv", "-w"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_info(m_scratch / "a.pdf", "Pages"), "1");
    EXPECT_EQ(entries_starting_with(m_scratch.path(), "a"),
              (std::vector<std::string>{"a.csv", "a.fodt", "a.pdf", "a_0001.pdf", "a_0002.pdf"}));
}

TEST_F(ConversionTest, OutputNameAndDirectory) {
    copy_fixture("three-pages.fodt", "in/doc.fodt");
    copy_fixture("semicolon-utf8.csv", "in/doc.csv");
    // -d names the file; its directory part lies below the -p directory; clashes are numbered.
    RunResult r = convert({"in/doc.fodt", "in/doc.csv", "-p", "out", "-d", "sub/Report"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries_starting_with(m_scratch / "out" / "sub", ""),
              (std::vector<std::string>{"Report.pdf", "Report_0001.pdf"}));

    r = convert({"in/doc.fodt", "-d", "Final.PDF"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_scratch / "in" / "Final.PDF"));
}

TEST_F(ConversionTest, DoubleHyphenLetsADocumentNameBeginWithAHyphen) {
    copy_fixture("three-pages.fodt", "-dash.fodt");
    // Without "--" the name is read as -d with the value "ash.fodt".
    RunResult r = convert({"-dash.fodt"});
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(lines_of(r.err).back(), "Pravel [parse] input file missing");

    r = convert({"-w", "--", "-dash.fodt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_info(m_scratch / "-dash.pdf", "Pages"), "3");
    EXPECT_EQ(entries_starting_with(m_scratch.path(), "ash"), std::vector<std::string>{});
}

TEST_F(ConversionTest, SandboxIsReusedAndKept) {
    copy_fixture("three-pages.fodt");
    const fs::path sandbox = m_scratch / "my sandbox #1";
    const std::string xcu = (sandbox / "user" / "registrymodifications.xcu").string();
    const std::string macro = (sandbox / "user" / "Scripts" / "python" / "loConvert.py").string();

    RunResult r = convert({"--trace", "three-pages.fodt", "--sandbox", sandbox.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Pravel [convert] creating \"" + xcu + "\"\n"), std::string::npos);
    EXPECT_NE(r.err.find("Pravel [convert] creating \"" + macro + "\"\n"), std::string::npos);

    r = convert({"--trace", "three-pages.fodt", "--sandbox", sandbox.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Pravel [convert] re-using existing \"" + xcu + "\"\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("Pravel [convert] re-using existing \"" + macro + "\"\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(m_scratch / "three-pages_0001.pdf"));
    // The sandbox stays, without payloads or temporary PDFs.
    EXPECT_TRUE(fs::exists(macro));
    EXPECT_TRUE(entries_starting_with(sandbox, "payload.").empty());
}

TEST_F(ConversionTest, RelativeSandboxPathIsMadeAbsolute) {
    copy_fixture("three-pages.fodt");
    const RunResult r = convert({"--trace", "three-pages.fodt", "--sandbox", "rel/sb%x"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Pravel [convert] using -env:UserInstallation=file://" +
                         m_scratch.path().string() +
                         "/rel/sb%25x as a sandboxed "
                         "userInstallation URL\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(m_scratch / "three-pages.pdf"));
}

TEST_F(ConversionTest, TraceLinesOfOneDocumentComeInOrder) {
    copy_fixture("three-pages.fodt");
    const RunResult r = convert({"three-pages.fodt", "--trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected_starts = {
        "Pravel [parse] adding input file three-pages.fodt",
        "Pravel [main] using \"" + m_tmp.string() + "/loffice-sandbox",
        "Pravel [convert] creating \"",
        "Pravel [convert] creating \"",
        "Pravel [convert] using -env:UserInstallation=file://" + m_tmp.string() +
            "/loffice-sandbox",
        "Pravel [convert] loConvert - using ",
        "Pravel [common] opened \"",
        "Pravel [common] using temporary outputPdf = ",
        "Pravel [convert] content of \"",
        "Pravel [exec_cli] using program ",
        "Pravel [exec_cli] using a timeout of 3600 seconds",
        "Pravel [exec_cli] using args ...",
        "Pravel [exec_cli] child exited with code 0",
        "Pravel [convert] exec_cli returned 0",
        "Pravel [common] trying an 'atomic fast path' rename from: \"",
        "Pravel [convert] three-pages.fodt -> three-pages.pdf",
        "Pravel [common] removed \"",
        "Pravel [common] removed ",
    };
    const std::vector<std::string> lines = lines_starting_with(r.err, "Pravel [");
    ASSERT_EQ(lines.size(), expected_starts.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected_starts[i], 0), 0u) << lines[i];
    }
    EXPECT_NE(lines.back().find(" entries from \"" + m_tmp.string() + "/loffice-sandbox"),
              std::string::npos);
    // The sandbox's name is the prefix followed directly by the random hex digits.
    const std::string used = "Pravel [main] using \"" + m_tmp.string() + "/loffice-sandbox";
    const std::string rest = lines[1].substr(std::min(lines[1].size(), used.size()));
    const std::size_t digits = rest.find_first_not_of("0123456789abcdef");
    EXPECT_TRUE(lines[1].rfind(used, 0) == 0 && digits >= 1 && digits <= 16 &&
                rest.substr(std::min(digits, rest.size())) ==
                    "\" as an isolated userInstallation folder")
        << lines[1];
    // The payload dump and the untagged argument lines sit between the tagged ones.
    EXPECT_NE(r.err.find("\n    \"input_doc\": \"three-pages.fodt\",\n"), std::string::npos);
    EXPECT_NE(r.err.find("\n   --headless\n   -env:UserInstallation=file://"), std::string::npos);
    EXPECT_NE(r.err.find("\n   vnd.sun.star.script:loConvert.py$LoConvert?language=Python&"
                         "location=user\n"),
              std::string::npos);
    // The macro traces too.
    EXPECT_NE(r.err.find("        loConvert.py     ConvertDocument pdfa -->  True\n"),
              std::string::npos);
}

TEST_F(ConversionTest, FailedDocumentEndsTheRunAndKeepsEarlierPdfs) {
    copy_fixture("three-pages.fodt", "first.fodt");
    copy_fixture("corrupt.docx");
    copy_fixture("three-pages.fodt", "third.fodt");
    const RunResult r = convert({"first.fodt", "corrupt.docx", "third.fodt"});
    EXPECT_EQ(r.status, 10) << r.err;
    EXPECT_TRUE(fs::exists(m_scratch / "first.pdf"));
    EXPECT_FALSE(fs::exists(m_scratch / "corrupt.pdf"));
    EXPECT_FALSE(fs::exists(m_scratch / "third.pdf"));
    const std::vector<std::string> tagged = lines_starting_with(r.err, "Pravel [");
    ASSERT_FALSE(tagged.empty());
    EXPECT_EQ(tagged.back().rfind("Pravel [convert] macro did not create temporary " +
                                      m_tmp.string() + "/loffice-sandbox",
                                  0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("        loConvert.py     ConvertDocument export failed!\n"),
              std::string::npos);
}

TEST_F(ConversionTest, FailedDocumentsSayWhy) {
    // password-pravel.doc and .xls: a one-word document saved by LibreOffice with the password
    // "pravel" (Word 97 and Excel 97 encryption).
    struct Case {
        std::vector<std::string> args;
        std::string reason;
        bool office_started;
    };
    const std::string unreadable =
        "cannot be read as a document (damaged, or of a kind the office does not know)";
    std::vector<Case> cases = {
        {{"password-pravel.doc"}, "'password-pravel.doc' is password-protected", true},
        {{"password-pravel.xls"}, "'password-pravel.xls' is password-protected", true},
        {{"corrupt.docx"}, "'corrupt.docx' " + unreadable, true},
        {{"three-pages.fodt", "-s", "20", "-e", "30"},
         "the page range 20-30 selects no page of 'three-pages.fodt'",
         true},
        {{"four-sheets.fods", "-s", "5"},
         "the page range 5-999999 selects no page of 'four-sheets.fods'",
         true},
        {{"a folder.odt"}, "'a folder.odt' is a directory", false},
    };
    for (const std::string name : {"password-pravel.doc", "password-pravel.xls", "corrupt.docx",
                                   "three-pages.fodt", "four-sheets.fods"}) {
        copy_fixture(name);
    }
    fs::create_directories(m_scratch / "a folder.odt");
    for (const std::string name : {"bad-encrypted-password-tika.docx",
                                   "bad-encrypted-password-tika.xlsx", "bad-encrypted.odt"}) {
        fs::copy_file(kCorpus / name, m_scratch / name);
        cases.push_back({{name}, "'" + name + "' is password-protected", true});
    }
    fs::copy_file(kCorpus / "bad-truncated.docx", m_scratch / "bad-truncated.docx");
    cases.push_back({{"bad-truncated.docx"}, "'bad-truncated.docx' " + unreadable, true});

    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-p", "out"});
        const RunResult r = convert(args);
        EXPECT_EQ(r.status, 10) << c.reason << "\n" << r.err;
        const std::vector<std::string> lines = lines_starting_with(r.err, "Pravel [");
        ASSERT_GE(lines.size(), 2u) << r.err;
        if (c.office_started) {
            EXPECT_EQ(lines[lines.size() - 2], "Pravel [convert] " + c.reason) << r.err;
            EXPECT_EQ(lines.back().rfind("Pravel [convert] macro did not create temporary ", 0), 0u)
                << r.err;
        } else {
            EXPECT_EQ(lines.back(), "Pravel [convert] " + c.reason) << r.err;
            EXPECT_EQ(r.err.find("loConvert.py"), std::string::npos) << r.err;
        }
        EXPECT_EQ(entries_starting_with(m_scratch / "out", ""), std::vector<std::string>{})
            << c.reason;
        EXPECT_EQ(entries_starting_with(m_tmp, ""), std::vector<std::string>{}) << c.reason;
    }
}

TEST_F(ConversionTest, MissingInputEndsTheRunWith21AfterEarlierPdfs) {
    copy_fixture("three-pages.fodt", "first.fodt");
    const RunResult r = convert({"first.fodt", "gone.docx", "first.fodt"});
    EXPECT_EQ(r.status, 21);
    EXPECT_TRUE(fs::exists(m_scratch / "first.pdf"));
    EXPECT_FALSE(fs::exists(m_scratch / "first_0001.pdf"));
    EXPECT_EQ(lines_of(r.err).back(), "Pravel [common] input file 'gone.docx' not found");
}

TEST_F(ConversionTest, NoOfficeOnPath) {
    copy_fixture("three-pages.fodt");
    RunOptions no_office;
    no_office.env["PATH"] = "/nonexistent";
    const RunResult r = convert({"three-pages.fodt"}, no_office);
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err,
              "Pravel [parse] adding input file three-pages.fodt\n"
              "Pravel [exec_cli] executable 'soffice' not found in PATH\n");
}

TEST_F(ConversionTest, UnwritableProfileGives24) {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root to run the program as nobody";
    copy_fixture("three-pages.fodt");
    const fs::path sandbox = m_scratch / "locked";
    fs::create_directories(sandbox / "user");
    fs::permissions(sandbox / "user", fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    RunOptions as_nobody;
    as_nobody.run_as_user = "nobody";
    const RunResult r = convert({"three-pages.fodt", "--sandbox", sandbox.string()}, as_nobody);
    EXPECT_EQ(r.status, 24) << r.err;
    EXPECT_FALSE(fs::exists(sandbox / "user" / "Scripts"));
    EXPECT_FALSE(fs::exists(m_scratch / "three-pages.pdf"));
}

}  // namespace
}  // namespace pravel::test
