/*
 * Runs the pravel-verify command inside the test process and checks its exit status and what it
 * prints. The helper run_verify_with builds an argument vector, redirects the two output streams
 * and returns the outcome as a VerifyRun; claiming_pdf makes files that claim chosen profiles and
 * break one known rule. With these the tests cover the order of the output lines, the choice of
 * profiles, the ranking of exit statuses, the explained and JSON forms, and the answers to wrong
 * usage.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "common/json_text.h"
#include "support/test_support.h"
#include "verify/pdf_builder.h"
#include "verify/verify_command.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;

// Read from the source tree, so the tests need that tree when they run. The file has to claim a
// profile itself, since AllPass names none and still expects a pass.
const fs::path kPassFile = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "verify" / "pdfa" / "PDF_A-1b" /
                           "6.1 File structure" / "6.1.2 File header" /
                           "veraPDF test suite 6-1-2-t02-pass-a.pdf";

struct VerifyRun {
    // Holds -1 until the command's own status replaces it.
    int status = -1;
    std::string out;
    std::string err;
};

// pravel-verify's whole run with `args`, its standard output and error captured.
VerifyRun run_verify_with(std::vector<std::string> args) {
    // The command expects its own name as the first argument. `args` is a copy, so the caller's
    // list stays as it was.
    args.insert(args.begin(), "pravel-verify");
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must not be changed or resized from here
    // until the run is over.
    for (std::string& arg : args) argv.push_back(arg.data());
    // Ends the vector as main's argv ends. The count passed below leaves it out: for {"--json"} it
    // is 2, while `argv` has 3 entries.
    argv.push_back(nullptr);
    std::ostringstream out;
    // Setting a new buffer returns the old one, which has to be kept so that it can be put back.
    std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
    VerifyRun run;
    {
        // The block bounds the capture of standard error; its text is read before the capture
        // ends.
        test::CerrCapture err;
        // The banner is the text that the Version case expects to see on standard output.
        run.status = run_verify(static_cast<int>(args.size()), argv.data(), "Banner 1.0");
        run.err = err.text();
    }
    // Must happen before `out` is destroyed, or std::cout would be left with a buffer that no
    // longer exists.
    std::cout.rdbuf(saved);
    run.out = out.str();
    return run;
}

// A file whose XMP claims `claims` (pdfaid and pdfuaid properties) and that breaks 6.1.6-1.
std::string claiming_pdf(const std::string& claims) {
    // The claims are spliced in as attributes of rdf:Description, so they must be written as such,
    // for example pdfaid:part="2" pdfaid:conformance="B".
    PdfBuilder pdf;
    const std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
        "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" " +
        claims + "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // <ABC> has three digits, an odd number, which is the breach of 6.1.6-1. It stands in object
    // 1, the place the explained and JSON outputs are expected to name.
    pdf.objects[0] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /X <ABC> >>";
    // Becomes object 5, after the builder's first four, which is the number the catalog's
    // /Metadata refers to.
    pdf.objects.push_back(PdfBuilder::stream("/Type /Metadata /Subtype /XML", packet));
    return pdf.build();
}

class VerifyCommandTest : public testing::Test {
  protected:
    // Returns the full path, ready to be passed to the command as an argument.
    fs::path write(const std::string& name, const std::string& content) {
        test::write_file(m_scratch / name, content);
        return m_scratch / name;
    }
    // GoogleTest creates a new fixture for each test, so each one gets its own directory.
    test::ScratchDir m_scratch;
};

TEST_F(VerifyCommandTest, LinesKeepTheArgumentOrderWhateverFinishesFirst) {
    const std::string broken =
        write("broken.pdf", claiming_pdf("pdfaid:part=\"1\" pdfaid:conformance=\"B\"")).string();
    // Four jobs for twelve files let the checks overlap, so results may be ready out of order.
    std::vector<std::string> args = {"--jobs", "4", "--profile", "PDFA1B"};
    std::vector<std::string> files;
    // Files 0, 3, 6 and 9 are the broken one and the other eight pass, so neighbouring lines
    // mostly differ and a swap of verdicts can show.
    for (int i = 0; i < 12; ++i) files.push_back(i % 3 == 0 ? broken : kPassFile.string());
    args.insert(args.end(), files.begin(), files.end());
    const VerifyRun run = run_verify_with(args);
    const std::vector<std::string> lines = test::lines_of(run.out);
    // Stops the test here on a wrong count, as the loop below indexes `lines` by file.
    ASSERT_EQ(lines.size(), files.size()) << run.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // rfind with position 0 tests for a prefix: the line has to begin with the file's own
        // path.
        EXPECT_EQ(lines[i].rfind(files[i] + ": ", 0), 0u) << lines[i];
    }
    EXPECT_NE(lines[0].find(": fail PDF/A-1b"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" 6.1.6-1"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], files[1] + ": pass PDF/A-1b");
    // Four failing files among twelve are enough to make the whole run count as failed.
    EXPECT_EQ(run.status, kVerifyFailed);
}

struct StatusCase {
    const char* name;
    // "pass", "broken", "unclaimed" (broken, claims no profile), "text" (no PDF), "missing"
    std::vector<std::string> files;
    std::vector<std::string> options;
    int status;
};

// Combines the fixture's scratch directory and write() with a parameter, which TestWithParam alone
// would not offer.
class VerifyStatusTest : public VerifyCommandTest,
                         public testing::WithParamInterface<StatusCase> {};

TEST_P(VerifyStatusTest, StatusAndOneLinePerFile) {
    // Turns the labels used in the cases into paths. The missing file is named but deliberately
    // not written.
    const std::map<std::string, std::string> paths = {
        {"pass", kPassFile.string()},
        {"broken",
         write("broken.pdf", claiming_pdf("pdfaid:part=\"2\" pdfaid:conformance=\"B\"")).string()},
        {"unclaimed", write("unclaimed.pdf", claiming_pdf("")).string()},
        {"text", write("text.pdf", "no PDF at all\n").string()},
        {"missing", (m_scratch / "missing.pdf").string()}};
    std::vector<std::string> args = GetParam().options;
    // at() throws on an unknown label, so a misspelt case cannot pass unnoticed.
    for (const std::string& file : GetParam().files) args.push_back(paths.at(file));
    const VerifyRun run = run_verify_with(args);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    const std::vector<std::string> lines = test::lines_of(run.out);
    ASSERT_EQ(lines.size(), GetParam().files.size()) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& file = GetParam().files[i];
        // A file without a claim is an error only if no profile is given. The test reads "has
        // options" as "has a profile", so a case with another kind of option would need a finer
        // condition.
        const bool error = file == "missing" || file == "text" ||
                           (file == "unclaimed" && GetParam().options.empty());
        EXPECT_EQ(lines[i].find(": error: ") != std::string::npos, error) << lines[i];
    }
}

// The worst outcome decides the status: unreadable comes before failed and failed before passed.
// In UnreadableOutranksFailed one missing file therefore hides the failure of the broken one.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyStatusTest,
    testing::Values(StatusCase{"AllPass", {"pass", "pass"}, {}, kVerifyPassed},
                    StatusCase{"OneFails", {"pass", "broken"}, {}, kVerifyFailed},
                    StatusCase{"ClaimsNothing", {"unclaimed", "pass"}, {}, kVerifyUnreadable},
                    StatusCase{"ClaimsNothingButProfileGiven",
                               {"unclaimed", "pass"},
                               {"--profile", "pdfa1b"},
                               kVerifyFailed},
                    StatusCase{"UnreadableOutranksFailed",
                               {"broken", "missing", "pass"},
                               {},
                               kVerifyUnreadable},
                    StatusCase{"NoPdf", {"text"}, {"--profile=PDFUA1"}, kVerifyUnreadable}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// One file gives two lines here, one for each standard it claims, with PDF/A first.
TEST_F(VerifyCommandTest, EveryClaimedProfileIsChecked) {
    const fs::path both = write(
        "both.pdf", claiming_pdf("pdfaid:part=\"2\" pdfaid:conformance=\"B\" pdfuaid:part=\"1\""));
    const VerifyRun run = run_verify_with({both.string()});
    const std::vector<std::string> lines = test::lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_NE(lines[0].find(" PDF/A-2b"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" PDF/UA-1"), std::string::npos) << lines[1];
}

TEST_F(VerifyCommandTest, ExplainNamesWhatWasFoundAndWhere) {
    const fs::path broken = write("broken.pdf", claiming_pdf(""));
    // The profile is spelt in mixed case and must still be recognised as PDF/A-2b.
    const VerifyRun run = run_verify_with({"--explain", "--profile", "pdfa2B", broken.string()});
    const std::vector<std::string> lines = test::lines_of(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_NE(lines[0].find(": fail PDF/A-2b"), std::string::npos) << lines[0];
    bool explained = false;
    for (const std::string& line : lines) {
        // Any line may match, since other rules could be explained before this one. The line must
        // start with the indented rule id and also name the object and the fault.
        explained |= line.rfind("  6.1.6-1: ", 0) == 0 &&
                     line.find("found object 1 0: a hexadecimal string of 3 characters") !=
                         std::string::npos;
    }
    EXPECT_TRUE(explained) << run.out;
}

TEST_F(VerifyCommandTest, JsonLinesCarryTheVerdictFields) {
    const fs::path broken = write("broken.pdf", claiming_pdf(""));
    // The second file does not exist, so the run has to print a verdict and an error side by side,
    // each as a JSON object on its own line.
    const VerifyRun run = run_verify_with(
        {"--json", "--profile", "PDFA1B", broken.string(), (m_scratch / "none.pdf").string()});
    const std::vector<std::string> lines = test::lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const Json verdict = Json::parse(lines[0]);
    EXPECT_EQ(verdict["file"], broken.string());
    EXPECT_EQ(verdict["profile"], "PDF/A-1b");
    EXPECT_EQ(verdict["compliant"], false);
    EXPECT_GT(verdict["checked_rules"].get<int>(), 0);
    bool found = false;
    for (const Json& failure : verdict["failed"]) {
        // Skips other failed rules, which this test does not pin down; `found` makes sure that the
        // expected one was there.
        if (failure["rule"] != "6.1.6-1") continue;
        found = true;
        EXPECT_EQ(failure["clause"], "6.1.6");
        EXPECT_EQ(failure["test"], 1);
        EXPECT_FALSE(failure["description"].get<std::string>().empty());
        EXPECT_EQ(failure["count"], 1);
        EXPECT_EQ(failure["where"],
                  Json::array({"object 1 0: a hexadecimal string of 3 characters"}));
    }
    EXPECT_TRUE(found) << lines[0];
    const Json error = Json::parse(lines[1]);
    EXPECT_EQ(error["file"], (m_scratch / "none.pdf").string());
    EXPECT_FALSE(error["error"].get<std::string>().empty());
    // The unreadable second file sets the status, although the first one has a failed verdict.
    EXPECT_EQ(run.status, kVerifyUnreadable);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // what standard output begins with
    const char* err;  // what standard error holds
};

class VerifyUsageTest : public testing::TestWithParam<UsageCase> {};

// Standard output is compared by its beginning and standard error by a part of it, so the wording
// around the expected text may change freely.
TEST_P(VerifyUsageTest, Answers) {
    const VerifyRun run = run_verify_with(GetParam().args);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out.rfind(GetParam().out, 0), 0u) << run.out;
    EXPECT_NE(run.err.find(GetParam().err), std::string::npos) << run.err;
}

// None of these cases writes a.pdf, so the answer has to come from the arguments alone. Wrong
// usage shares its status with unreadable files, while help and version count as passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyUsageTest,
    testing::Values(UsageCase{"Help", {"--help"}, kVerifyPassed, "Usage: pravel-verify", ""},
                    UsageCase{"Version", {"--version", "a.pdf"}, kVerifyPassed, "Banner 1.0\n", ""},
                    UsageCase{"NoFile", {"--json"}, kVerifyUnreadable, "", "no file to check"},
                    UsageCase{"UnknownProfile",
                              {"--profile", "PDFA4", "a.pdf"},
                              kVerifyUnreadable,
                              "",
                              "unknown profile 'PDFA4'"},
                    UsageCase{"ProfileWithoutName",
                              {"a.pdf", "--profile"},
                              kVerifyUnreadable,
                              "",
                              "--profile needs a value"},
                    UsageCase{
                        "NoJobs", {"--jobs", "0", "a.pdf"}, kVerifyUnreadable, "", "--jobs takes"},
                    UsageCase{"UnknownOption",
                              {"--fast", "a.pdf"},
                              kVerifyUnreadable,
                              "",
                              "unknown option '--fast'"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pravel
