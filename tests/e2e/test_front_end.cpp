/*
 * Runs the built program as a child process and compares its output and exit status for many
 * command lines. Tables of cases feed three parameterized tests: lines the parser rejects end with
 * 10, lines it accepts go on to a missing input and end with 21, and requests for help or the
 * version end with 0. A last test covers --trace by itself. Each run has a new scratch directory
 * as its working directory, and no case gets as far as converting a document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "e2e/e2e.h"
#include "support/test_support.h"

namespace pravel::test {
namespace {

const std::string kBanner = banner_line();

// Compared byte for byte, so a change to the program's usage screen, even in its spacing, must be
// made here too. The check of --help's reference also uses it, to show that this screen is absent
// there.
const std::string kUsage =
    "\n"
    "Usage:\n"
    "\n"
    "Pravel docpath_1 [...docpath_n] [options]\n"
    "\n"
    "Options:\n"
    "\n"
    "-d name        Name for exported document, default is old name + .pdf.\n"
    "-p path        Output path, default is the same as the input path.\n"
    "-w             Overwrite output file, default is creating indexed name.\n"
    "\n"
    "-f PDFA | PDF         Output format, default is PDFA.\n"
    "-s number             Start page of page range.\n"
    "-e number             End page of page range,\n"
    "                      default for page range is all pages.\n"
    "-b OOo | No           Include bookmarks, default is no bookmarks.\n"
    "-o Screen | Print     Optimize for Screen or Print, default is Screen.\n"
    "-y Large              Use paper size 3m x 3m for spreadsheets,\n"
    "                      default is the paper size of the document.\n"
    "\n"
    "The options must be separated by at least one space character.\n"
    "The space between the option and the value can be omitted.\n"
    "If -d is specified without extension then .pdf is appended.\n"
    "\n"
    "Return value:\n"
    "If successful, the program returns Zero.\n"
    "\n"
    "Return values in case of error:\n"
    "Command line error:                 10...19\n"
    "Processing error:                   20...29\n"
    "LibreOffice error or unknown error: 30...39\n"
    "\n"
    "Specific return values:\n"
    "21       Input file is already open\n"
    "35       LibreOffice not found\n"
    "36       LibreOffice not found - could not connect to given UNO instance\n"
    "\n";

std::string parse_line(const std::string& text) { return "Pravel [parse] " + text; }

// Every line gets its newline, the last one too, so a comparison with the result also requires the
// output to end in one. An empty list gives an empty string.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

RunResult run_pravel(const ScratchDir& scratch, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{PRAVEL_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    // The relative names in the cases resolve here, and the directory is new, so missing.docx is
    // certain not to exist.
    options.cwd = scratch.path();
    options.timeout_seconds = 60;
    return run(argv, options);
}

// A command line the parser rejects: banner and usage screen on standard output, the message
// alone on standard error.
struct RejectedCase {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits or underscores.
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> stderr_lines;  // parser lines, then the message
};

// GoogleTest finds this operator through the type's namespace and prints the case's name with it;
// without it a failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const RejectedCase& c) { return os << c.name; }

// The parser reads from left to right and stops at the first error. A document before the faulty
// option is therefore announced and one after it is not: "missing.docx -d" gives two lines, "-s
// abc missing.docx" only the message.
const RejectedCase kRejectedCases[] = {
    {"NoArguments", {}, {parse_line("input file missing")}},
    {"OptionsOnly", {"-w", "-dname"}, {parse_line("input file missing")}},
    {"ValueOptionLast",
     {"missing.docx", "-d"},
     {parse_line("adding input file missing.docx"),
      parse_line("not enough arguments to evaluate option -d")}},
    {"StartPageNotANumber",
     {"-s", "abc", "missing.docx"},
     {parse_line("option -s: argument value 'abc' is not a number")}},
    {"StartPageNotANumberAttached",
     {"-sabc", "missing.docx"},
     {parse_line("option -sabc: argument value 'abc' is not a number")}},
    {"UnexpectedFormat",
     {"missing.docx", "-f", "PDF/A"},
     {parse_line("adding input file missing.docx"),
      parse_line("option -f: argument value 'PDF/A' is unexpected (use PDF|PDFA)")}},
    {"UnexpectedOptimization",
     {"-o", "bad", "missing.docx"},
     {parse_line("option -o: argument value 'bad' is unexpected (use PRINT|SCREEN)")}},
    {"SandboxLast",
     {"missing.docx", "--sandbox"},
     {parse_line("adding input file missing.docx"),
      parse_line("not enough arguments to evaluate option --sandbox")}},
    {"JobsZero",
     {"missing.docx", "--jobs", "0"},
     {parse_line("adding input file missing.docx"),
      parse_line("option --jobs: argument value '0' is unexpected (use 1 or more)")}},
    {"JobsNotANumber",
     {"-j", "x", "missing.docx"},
     {parse_line("option -j: argument value 'x' is not a number")}},
    // Its value would otherwise be taken for a document: the password file converted into a PDF.
    {"MisspeltLongOptionWithValue",
     {"missing.docx", "--pasword-file", "pw"},
     {parse_line("adding input file missing.docx"),
      parse_line("unknown option --pasword-file (did you mean --password-file?)")}},
    {"MisspeltLongOptionTransposed",
     {"--jbos", "4", "missing.docx"},
     {parse_line("unknown option --jbos (did you mean --jobs?)")}},
};

class RejectedCommandLineTest : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedCommandLineTest, PrintsUsageAndMessageAndExitsWith10) {
    const RejectedCase& c = GetParam();
    ScratchDir scratch;
    const RunResult result = run_pravel(scratch, c.arguments);
    // The whole of standard output is compared, so the message must not appear there as well.
    EXPECT_EQ(result.out, kBanner + kUsage);
    EXPECT_EQ(result.err, joined_lines(c.stderr_lines));
    // Lies in the range 10...19 that the usage screen gives for command line errors.
    EXPECT_EQ(result.status, 10);
}

INSTANTIATE_TEST_SUITE_P(FrontEnd, RejectedCommandLineTest, testing::ValuesIn(kRejectedCases),
                         [](const testing::TestParamInfo<RejectedCase>& info) {
                             // Replaces GoogleTest's default running index, so a case can be
                             // picked by name in a filter.
                             return info.param.name;
                         });

// A command line that parses, naming a document that does not exist in the working directory:
// the parser's lines come first, and the run ends at the input check.
struct AcceptedCase {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> parser_lines;
    // Most rows leave this out and get the default. A row sets it when the parser takes another
    // word as the document, as with "-B x", where x is not a value but the input.
    std::string missing_input = "missing.docx";
};

std::ostream& operator<<(std::ostream& os, const AcceptedCase& c) { return os << c.name; }

// Must stay above the table that uses it: constants in one file are built in order, and the table
// would otherwise copy a string that does not exist yet.
const std::string kAddMissing = parse_line("adding input file missing.docx");

// Neighbouring rows show rules that are easy to confuse. -B leaves the next word as a document
// while -F swallows it, and --sandbox takes even "-w" as its value. A bad value for -y only warns,
// where one for -f or -o ends the run. --TRACE is ignored, but a near miss such as --jbos is
// rejected.
const AcceptedCase kAcceptedCases[] = {
    {"PlainDocument", {"missing.docx"}, {kAddMissing}},
    {"PageSizeWarning",
     {"-y", "small", "missing.docx"},
     {parse_line("option -y: argument value 'small' is unexpected (use LARGE)"), kAddMissing}},
    {"UnsupportedBTakesNoValue",
     {"-B", "x"},
     {parse_line("IGNORED unsupported option -B"), parse_line("adding input file x")},
     "x"},
    {"UnsupportedFConsumesValue",
     {"-F", "x", "missing.docx"},
     {parse_line("IGNORED unsupported option -Fx"), kAddMissing}},
    {"UnknownOptions",
     {"--TRACE", "--sandbox=/tmp/x", "missing.docx", "--HELP", "-hx", "-"},
     {parse_line("IGNORED unknown option --TRACE"),
      parse_line("IGNORED unknown option --sandbox=/tmp/x"), kAddMissing,
      parse_line("IGNORED unknown option --HELP"), parse_line("IGNORED unknown option -hx"),
      parse_line("IGNORED unknown option -")}},
    {"AfterDoubleHyphenEverythingIsADocument",
     {"--", "--trace"},
     {parse_line("adding input file --trace")},
     "--trace"},
    {"UreMoreTypesSkipped",
     {"-env:URE_MORE_TYPES=file:///opt/types.rdb", "missing.docx"},
     {kAddMissing}},
    {"SandboxValueBeginningWithHyphen",
     {"--sandbox", "-w", "missing.docx"},
     {parse_line("using --sandbox '-w'"), kAddMissing}},
    {"SandboxEmpty",
     {"--sandbox", "", "missing.docx"},
     {parse_line("using --sandbox ''"), kAddMissing}},
    {"AllValueOptions",
     {"-dname", "-p", "out", "-w", "-f", "pdf", "-s2", "-e", "3", "-b", "OOo", "-o", "print", "-y",
      "large", "-C", "k=v", "missing.docx"},
     {kAddMissing}},
};

class AcceptedCommandLineTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLineTest, ParserLinesFirstThenInputNotFound) {
    const AcceptedCase& c = GetParam();
    ScratchDir scratch;
    const RunResult result = run_pravel(scratch, c.arguments);
    EXPECT_EQ(result.out, kBanner);

    const std::vector<std::string> lines = lines_of(result.err);
    // The range built below reaches parser_lines.size() elements into the list and would run past
    // its end if fewer lines were printed.
    ASSERT_GE(lines.size(), c.parser_lines.size()) << result.err;
    // Checks the parser's part alone first, so a failure here points at the parser and one further
    // down at what follows it.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.parser_lines.size()),
              c.parser_lines)
        << result.err;

    // Without --trace nothing else is printed before the input check fails.
    std::vector<std::string> expected = c.parser_lines;
    expected.push_back("Pravel [common] input file '" + c.missing_input + "' not found");
    EXPECT_EQ(lines, expected) << result.err;
    // Differs from the parser's 10, which shows that the command line itself was accepted.
    EXPECT_EQ(result.status, 21);
}

INSTANTIATE_TEST_SUITE_P(FrontEnd, AcceptedCommandLineTest, testing::ValuesIn(kAcceptedCases),
                         [](const testing::TestParamInfo<AcceptedCase>& info) {
                             return info.param.name;
                         });

// The option names a line of the reference begins with: "  -j, --jobs number  ..." names -j
// and --jobs.
std::vector<std::string> names_of(const std::string& line) {
    std::vector<std::string> names;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        // Reading with >> does not yield an empty word, so back() is valid. For "-j, --jobs
        // number", "-j," loses its comma and the loop goes on; "--jobs" has none, so it is the
        // last name and "number" is not read.
        const bool more = word.back() == ',';
        if (more) word.pop_back();
        names.push_back(word);
        if (!more) break;
    }
    return names;
}

// The lines of --help's reference after the banner: the synopsis, then each option's names,
// value and reference line, taken from the option table. Each option of the table must be named
// on exactly one line, and that line carries its value and its help.
void expect_reference(const std::string& out) {
    ASSERT_EQ(out.rfind(kBanner + "Usage: pravel docpath_1 [...docpath_n] [options]\n", 0), 0u)
        << out;
    std::vector<std::string> lines;
    // Cuts the text at each newline: "a\nb\n" gives "a" and then "b". Text after the last newline
    // is not collected.
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(out.substr(start, end - start));
    }
    // The table drives the check, so an option added there without a line in the reference fails
    // here with a count of 0.
    for (const OptionRow& option : option_table()) {
        const std::string name(option.name);
        int found = 0;
        for (const std::string& line : lines) {
            // Option lines are indented by two spaces; this passes over the banner and the
            // synopsis.
            if (line.rfind("  ", 0) != 0) continue;
            // Whole names are compared, so -s is not taken as found in a line that only names
            // --sandbox.
            const std::vector<std::string> spelt = names_of(line);
            if (std::find(spelt.begin(), spelt.end(), name) == spelt.end()) continue;
            ++found;
            // An option with an empty value passes, as an empty string is found in every line.
            EXPECT_NE(line.find(std::string(option.value)), std::string::npos) << line;
            EXPECT_NE(line.find(std::string(option.help)), std::string::npos) << line;
        }
        EXPECT_EQ(found, 1) << name << " in\n" << out;
    }
    EXPECT_EQ(out.find(kUsage), std::string::npos) << "the usage screen in the reference";
}

// --help, -h and --version: the banner, then the reference for --help and the usage screen for
// -h; nothing on standard error, status 0, whatever follows them.
enum class Screen { usage, reference, none };

struct RequestCase {
    std::string name;
    std::vector<std::string> arguments;
    // Selects how standard output is checked; "none" means the banner and nothing after it.
    Screen screen;
};

std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

// The first request decides: "-h --help" shows the usage screen, and the bad -f value after --help
// is not reported. --quiet before --help does not suppress the reference.
const RequestCase kRequestCases[] = {
    {"Help", {"--help"}, Screen::reference},
    {"ShortHelp", {"-h"}, Screen::usage},
    {"HelpBeforeBadValue", {"--help", "-f", "bad"}, Screen::reference},
    {"QuietHelp", {"--quiet", "--help", "doc"}, Screen::reference},
    {"ShortHelpBeforeHelp", {"-h", "--help"}, Screen::usage},
    {"Version", {"--version"}, Screen::none},
    {"VersionWithDocument", {"--version", "missing.docx"}, Screen::none},
};

class RequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestTest, PrintsToStandardOutputAndExitsWith0) {
    const RequestCase& c = GetParam();
    ScratchDir scratch;
    const RunResult result = run_pravel(scratch, c.arguments);
    switch (c.screen) {
        case Screen::usage:
            EXPECT_EQ(result.out, kBanner + kUsage);
            break;
        case Screen::reference:
            // The reference is checked in parts against the option table, while the other two
            // screens are compared whole.
            expect_reference(result.out);
            break;
        case Screen::none:
            EXPECT_EQ(result.out, kBanner);
            break;
    }
    // Also shows that a document named beside the request is not announced, as it would be in an
    // ordinary run.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(FrontEnd, RequestTest, testing::ValuesIn(kRequestCases),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             return info.param.name;
                         });

// The option stands after the document, yet the sandbox line still comes second: it is printed
// once the whole command line has been parsed.
TEST(FrontEndTest, TraceAfterDocumentAnnouncesTemporarySandboxAfterParserLines) {
    ScratchDir scratch;
    const RunResult result = run_pravel(scratch, {"missing.docx", "--trace"});
    EXPECT_EQ(result.out, kBanner);

    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_GE(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], kAddMissing);
    // The folder's name is not known beforehand, so the line is checked by its beginning, its end
    // and the fixed part of the name.
    const std::string prefix = "Pravel [main] using \"";
    const std::string suffix = "\" as an isolated userInstallation folder";
    EXPECT_EQ(lines[1].compare(0, prefix.size(), prefix), 0) << lines[1];
    EXPECT_NE(lines[1].find("loffice-sandbox"), std::string::npos) << lines[1];
    // On a shorter line the subtraction below would wrap around and substr would throw.
    ASSERT_GE(lines[1].size(), suffix.size());
    EXPECT_EQ(lines[1].substr(lines[1].size() - suffix.size()), suffix) << lines[1];

    // Only the last line is fixed, which leaves room for other trace lines before it.
    EXPECT_EQ(lines.back(), "Pravel [common] input file 'missing.docx' not found") << result.err;
    EXPECT_EQ(result.status, 21);
}

}  // namespace
}  // namespace pravel::test
