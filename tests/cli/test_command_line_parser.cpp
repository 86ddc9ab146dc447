/*
 * Tests CommandLineParser by handing it argument vectors and comparing what it leaves behind: the
 * options record, the notes text, the requested action, or the exception it throws. Three tables
 * drive the parameterised tests, for lines that parse, lines that are rejected and lines that ask
 * for help or the version; each row becomes a test named after it. The parser collects its notes
 * instead of printing them, so these tests also capture std::cerr and expect it empty. Behaviour
 * tied to process-wide state is tested apart: the trace switch in a child process, the server
 * choice under a controlled environment variable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line_parser.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {
namespace {

// An argument vector that outlives the parser borrowing it; "pravel" is prepended as argv[0].
class ArgumentVector {
  public:
    // All strings are in place before the first pointer is taken. Growing the vector moves its
    // strings, and a short string may keep its characters inside the object, so a pointer taken
    // earlier could dangle.
    explicit ArgumentVector(const std::vector<std::string>& arguments) : m_strings{"pravel"} {
        m_strings.insert(m_strings.end(), arguments.begin(), arguments.end());
        for (auto& s : m_strings) m_pointers.push_back(s.data());
        // Mirrors the argv of main, where argv[argc] is null. The null is not counted by argc():
        // for {"doc"} argc() is 2 while three pointers are stored.
        m_pointers.push_back(nullptr);
    }
    // A copy's pointers would still lead into the strings of the source. Declaring these deleted
    // also leaves the class without an implicit move.
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    [[nodiscard]] int argc() const { return static_cast<int>(m_strings.size()); }
    // Not const, because the parser takes writable char pointers, as main receives them.
    [[nodiscard]] char** argv() { return m_pointers.data(); }

  private:
    // Must not change after construction, since m_pointers leads into these strings.
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

using test::CerrCapture;

// Puts a line break after each line, the last one too, so {"a", "b"} gives "a\nb\n" and an empty
// list gives an empty text. That lets a table row with no lines mean that no notes were collected.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Puts the parser's own tag constant before the text and adds no separator, so the tables need not
// spell the tag out.
std::string parse_line(const std::string& text) { return std::string(kParseTag) + text; }

// Uses EXPECT for each field, so one run shows every field that differs. A field newly added to
// ConversionOptions goes unnoticed by the table tests until it is compared here; `server` is
// compared in the server test instead.
void expect_same_options(const ConversionOptions& actual, const ConversionOptions& expected) {
    EXPECT_EQ(actual.input_files, expected.input_files);
    EXPECT_EQ(actual.pdf_variant, expected.pdf_variant);
    EXPECT_EQ(actual.pdf_level, expected.pdf_level);
    EXPECT_EQ(actual.page_range_given, expected.page_range_given);
    EXPECT_EQ(actual.page_range, expected.page_range);
    EXPECT_EQ(actual.start_page, expected.start_page);
    EXPECT_EQ(actual.end_page, expected.end_page);
    EXPECT_EQ(actual.optimize_for_print, expected.optimize_for_print);
    EXPECT_EQ(actual.use_bookmarks, expected.use_bookmarks);
    EXPECT_EQ(actual.use_pagedef_for_ODS, expected.use_pagedef_for_ODS);
    EXPECT_EQ(actual.overwrite, expected.overwrite);
    EXPECT_EQ(actual.output_name, expected.output_name);
    EXPECT_EQ(actual.output_path, expected.output_path);
    EXPECT_EQ(actual.sandbox_dir, expected.sandbox_dir);
    EXPECT_EQ(actual.custom_params, expected.custom_params);
    EXPECT_EQ(actual.jobs, expected.jobs);
    EXPECT_EQ(actual.keep_going, expected.keep_going);
    EXPECT_EQ(actual.time_limit, expected.time_limit);
    EXPECT_EQ(actual.max_memory, expected.max_memory);
    EXPECT_EQ(actual.max_expanded, expected.max_expanded);
    EXPECT_EQ(actual.quiet, expected.quiet);
}

// These defaults are the starting point of each ParseCase, whose function changes only some
// fields. A changed default can therefore also alter expected texts in the table, such as the
// "5-999999" built from end_page.
TEST(ConversionOptionsTest, DefaultsOfAFreshRecord) {
    const ConversionOptions options;
    EXPECT_TRUE(options.input_files.empty());
    EXPECT_TRUE(options.pdf_variant);
    EXPECT_EQ(options.pdf_level, PdfLevel::none);
    EXPECT_FALSE(options.page_range_given);
    EXPECT_EQ(options.page_range, "");
    EXPECT_EQ(options.start_page, 1);
    EXPECT_EQ(options.end_page, 999999);
    EXPECT_FALSE(options.optimize_for_print);
    EXPECT_FALSE(options.use_bookmarks);
    EXPECT_TRUE(options.use_pagedef_for_ODS);
    EXPECT_FALSE(options.overwrite);
    EXPECT_TRUE(options.output_name.empty());
    EXPECT_TRUE(options.output_path.empty());
    EXPECT_TRUE(options.sandbox_dir.empty());
    EXPECT_TRUE(options.custom_params.empty());
    // Zero cannot come from the command line, since --jobs refuses anything below 1; it therefore
    // tells an absent option from a given one. The same holds for max_memory, as sizes start at 1.
    EXPECT_EQ(options.jobs, 0);
    EXPECT_FALSE(options.keep_going);
    EXPECT_EQ(options.time_limit, std::chrono::seconds(3600));
    EXPECT_EQ(options.max_memory, 0u);
    // 512 shifted by 20 bits is 536870912 bytes, that is 512 MiB. The unsigned literal matches the
    // type of the field.
    EXPECT_EQ(options.max_expanded, 512u << 20);
}

// A command line that parses: the expected record is the default one changed by `expect`.
struct ParseCase {
    // Becomes part of the test's name, so it must be unique within its table and hold only letters
    // and digits.
    std::string name;
    std::vector<std::string> arguments;
    // Gets a fresh default record and sets just the fields this command line should change; a
    // field left alone is thereby expected to keep its default.
    std::function<void(ConversionOptions&)> expect;
    // The expected notes, without line breaks, in the order in which the parser meets the
    // arguments.
    std::vector<std::string> stderr_lines;
};

// GoogleTest uses this to print the parameter in its output; without it a failing case would be
// shown as raw bytes. It has to be in the same namespace as the type to be found.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }

// Defined ahead of the tables on purpose: objects of one source file that are initialised at run
// time are initialised in the order of their definitions, and the rows below copy this string.
const std::string kAddDoc = parse_line("adding input file doc");

// Each row gives the name, the arguments without the program name, the change to the default
// options and the expected notes. The rows take one behaviour each, and the table is copied into
// the suite by ValuesIn further down.
const ParseCase kParseCases[] = {
    // Documents.
    {"OneDocument", {"doc"}, [](ConversionOptions& o) { o.input_files = {"doc"}; }, {kAddDoc}},
    {"DocumentsKeepOrderAmongOptions",
     {"a", "-w", "b", "-s", "2", "c"},
     [](ConversionOptions& o) {
         // Options between the documents neither split nor reorder the list. The 2 after -s is
         // consumed as its value and does not appear as a document.
         o.input_files = {"a", "b", "c"};
         o.overwrite = true;
         o.start_page = 2;
         o.page_range_given = true;
         // The text is built from both ends even when only one was given: the start 2 comes from
         // -s, the end 999999 is the default.
         o.page_range = "2-999999";
     },
     {parse_line("adding input file a"), parse_line("adding input file b"),
      parse_line("adding input file c")}},
    {"EmptyArgumentIsADocument",
     {""},
     [](ConversionOptions& o) { o.input_files = {""}; },
     {parse_line("adding input file ")}},
    {"DocumentWithLeadingSpaceIsKeptAsIs",
     {" a b"},
     [](ConversionOptions& o) { o.input_files = {" a b"}; },
     {parse_line("adding input file  a b")}},

    // Where option_value finds the value.
    {"AttachedValue",
     {"-dreport", "doc"},
     [](ConversionOptions& o) {
         // The value is the rest of the same argument after the option letter, so "doc" is left to
         // be a document.
         o.input_files = {"doc"};
         o.output_name = "report";
     },
     {kAddDoc}},
    {"ValueInNextArgument",
     {"-d", "report", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.output_name = "report";
     },
     {kAddDoc}},
    {"AttachedValueLeadingWhiteSpaceSkipped",
     {"-d  report", "doc"},
     [](ConversionOptions& o) {
         // The two blanks between the letter and the text are skipped; the value is still the
         // attached one.
         o.input_files = {"doc"};
         o.output_name = "report";
     },
     {kAddDoc}},
    {"NextArgumentLeadingWhiteSpaceSkipped",
     {"-d", " \t\n\v\f\rreport", "doc"},
     [](ConversionOptions& o) {
         // Covers blank, tab, line feed, vertical tab, form feed and carriage return, the six
         // characters isspace accepts in the "C" locale.
         o.input_files = {"doc"};
         o.output_name = "report";
     },
     {kAddDoc}},
    {"TrailingWhiteSpaceKept",
     {"-dreport \t", "doc"},
     [](ConversionOptions& o) {
         // Only white space in front is skipped, so the blank and the tab at the end stay in the
         // name.
         o.input_files = {"doc"};
         o.output_name = "report \t";
     },
     {kAddDoc}},
    {"AttachedWhiteSpaceOnlyGivesEmptyValueAndKeepsNextArgument",
     {"-d \t", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},
    {"NextArgumentOfWhiteSpaceOnlyGivesEmptyValue",
     {"-pout", "-p", "  ", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},
    {"NextArgumentTakenWhateverItBeginsWith",
     {"-d", "-w", "doc"},
     [](ConversionOptions& o) {
         // The argument after -d is its value even though it looks like an option: `overwrite` is
         // not set here and must remain false.
         o.input_files = {"doc"};
         o.output_name = "-w";
     },
     {kAddDoc}},
    {"NextArgumentTakenEvenIfTrace",
     {"-C", "--trace", "doc"},
     [](ConversionOptions& o) {
         // Here --trace is just a custom parameter. That it leaves the trace switch off is
         // examined in the child process test.
         o.input_files = {"doc"};
         o.custom_params = {"--trace"};
     },
     {kAddDoc}},
    {"NextArgumentTakenEvenIfEmpty",
     {"-d", "", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},

    // Page range.
    {"StartPageAlone",
     {"-s", "5", "doc"},
     [](ConversionOptions& o) {
         // The start alone marks the range as given; end_page is expected to remain at its
         // default.
         o.input_files = {"doc"};
         o.start_page = 5;
         o.page_range_given = true;
         o.page_range = "5-999999";
     },
     {kAddDoc}},
    {"EndPageAlone",
     {"-e7", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.end_page = 7;
         o.page_range_given = true;
         // With only an end the default start of 1 fills the text.
         o.page_range = "1-7";
     },
     {kAddDoc}},
    {"RangeNotCheckedForOrder",
     {"-s", "3", "-e", "2", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.start_page = 3;
         o.end_page = 2;
         o.page_range_given = true;
         // Both numbers are taken as they stand: a start behind the end is no error for the
         // parser.
         o.page_range = "3-2";
     },
     {kAddDoc}},
    {"StartPageZero",
     {"-s0", "doc"},
     [](ConversionOptions& o) {
         // Zero is a number like any other to -s, in contrast to --jobs, where it is refused.
         o.input_files = {"doc"};
         o.start_page = 0;
         o.page_range_given = true;
         o.page_range = "0-999999";
     },
     {kAddDoc}},
    {"NegativeAndSignedNumbers",
     {"-s", "-5", "-e+8", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.start_page = -5;
         o.end_page = 8;
         o.page_range_given = true;
         // The first hyphen is the sign of -5 and the second separates the two ends. The plus sign
         // of "+8" does not reach the text, because it is formed from the parsed numbers.
         o.page_range = "-5-8";
     },
     {kAddDoc}},
    {"NumberStopsAtFirstNonDigit",
     {"-s", "12abc", "-e \t 3.9", "doc"},
     [](ConversionOptions& o) {
         // Reading stops at the first character that is not a digit: "12abc" gives 12, and "3.9"
         // gives 3 without rounding. The --jobs option is stricter and rejects "4x".
         o.input_files = {"doc"};
         o.start_page = 12;
         o.end_page = 3;
         o.page_range_given = true;
         o.page_range = "12-3";
     },
     {kAddDoc}},
    {"Int32Limits",
     {"-s", "-2147483648", "-e", "2147483647", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // Both ends of the 32-bit range are still accepted; the failure table takes one step
         // beyond each, 2147483648 and -2147483649, and expects an error.
         o.start_page = -2147483648;
         o.end_page = 2147483647;
         o.page_range_given = true;
         o.page_range = "-2147483648-2147483647";
     },
     {kAddDoc}},
    {"LastPageValueWins",
     {"-s", "3", "-s", "4", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The second -s replaces the first without a note, and the text shows only the later
         // number.
         o.start_page = 4;
         o.page_range_given = true;
         o.page_range = "4-999999";
     },
     {kAddDoc}},

    // Value options.
    {"FormatPlainPdfIgnoringCase",
     {"-f", "pdf", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // Only the variant changes; pdf_level is `none` by default and stays so.
         o.pdf_variant = false;
     },
     {kAddDoc}},
    {"FormatPdfaAfterPdf",
     {"-fPDF", "-f", "PdfA", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},
    {"FormatPdfA2",
     {"-f", "pdfa2", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // pdf_variant keeps its default true: the level refines the PDF/A output and does not
         // replace the flag.
         o.pdf_level = PdfLevel::pdfa2b;
     },
     {kAddDoc}},
    {"FormatPdfA3Attached",
     {"-fPdfA3", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.pdf_level = PdfLevel::pdfa3b;
     },
     {kAddDoc}},
    {"FormatPdfUaIsPlainPdf",
     {"-f", "PDFUA", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // PDFUA on its own switches the PDF/A variant off, yet still sets a level. Code that
         // looks only at pdf_variant would take this for plain PDF.
         o.pdf_variant = false;
         o.pdf_level = PdfLevel::pdfua1;
     },
     {kAddDoc}},
    {"FormatPdfA2Ua",
     {"-f", "pdfA2ua", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The combined format is one level of its own, with the PDF/A variant still on, unlike
         // PDFUA above.
         o.pdf_level = PdfLevel::pdfa2b_ua1;
     },
     {kAddDoc}},
    {"FormatPdfaAfterPdfUaLeavesNoLevel",
     {"-f", "PDFUA", "-fPDFA", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},
    {"FormatPdfAfterPdfA3LeavesNoLevel",
     {"-f", "PDFA3", "-f", "pdf", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // A later -f decides both fields: the level set by PDFA3 must be back at `none`, not
         // merely overruled by the variant.
         o.pdf_variant = false;
     },
     {kAddDoc}},
    {"OptimizeForPrint",
     {"-o", "pRiNt", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The keyword is matched without regard to case; "screen" in the next row takes the
         // setting back.
         o.optimize_for_print = true;
     },
     {kAddDoc}},
    {"OptimizeForScreenAfterPrint",
     {"-oPRINT", "-o", "screen", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},
    {"BookmarksOnAndNoDoesNotTurnThemOff",
     {"-b", "ooo", "-b", "No", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The option works one way: "ooo" switches bookmarks on, and the later "No" is accepted
         // without a note but does not switch them off.
         o.use_bookmarks = true;
     },
     {kAddDoc}},
    {"BookmarksOtherValueIgnoredSilently",
     {"-b", "yes", "-bOOo2", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},
    {"OutputPathAndName",
     {"-p", "out dir", "-dname.pdf", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The blank inside the path survives, as only leading white space is removed from a
         // value.
         o.output_path = "out dir";
         o.output_name = "name.pdf";
     },
     {kAddDoc}},
    {"LargePages",
     {"-y", "large", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // LARGE clears a flag that is true by default, so here the option's effect is a false.
         o.use_pagedef_for_ODS = false;
     },
     {kAddDoc}},
    {"PageSizeOtherValueWarns",
     {"-y", "small", "-ybig", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("option -y: argument value 'small' is unexpected (use LARGE)"),
      parse_line("option -ybig: argument value 'big' is unexpected (use LARGE)"), kAddDoc}},
    {"CustomParamsAccumulate",
     {"-C", "a=1", "-Cb", "-C", "a=1", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // Unlike the options where the last value wins, -C appends: the order is kept and the
         // repeated "a=1" appears twice.
         o.custom_params = {"a=1", "b", "a=1"};
     },
     {kAddDoc}},

    // Flags.
    {"Overwrite",
     {"-w", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.overwrite = true;
     },
     {kAddDoc}},
    {"OverwriteIgnoresAttachedText",
     {"-wfoo", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // Text attached to -w is dropped without a note and the flag still counts.
         o.overwrite = true;
     },
     {kAddDoc}},

    // Unsupported and unknown options.
    {"UnsupportedBTakesNoValue",
     {"-B", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unsupported option -B"), kAddDoc}},
    {"UnsupportedBIgnoresAttachedText",
     {"-Bxyz", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unsupported option -B"), kAddDoc}},
    {"UnsupportedFAndMConsumeValue",
     {"-F", "x", "-Mfoo", "-M", " bar", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unsupported option -Fx"), parse_line("IGNORED unsupported option -Mfoo"),
      parse_line("IGNORED unsupported option -Mbar"), kAddDoc}},
    {"UnknownOptions",
     {"--TRACE", "--sandbox=/tmp/x", "-", "-x", "-W", "-S1", "--tracing=1", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unknown option --TRACE"),
      parse_line("IGNORED unknown option --sandbox=/tmp/x"), parse_line("IGNORED unknown option -"),
      parse_line("IGNORED unknown option -x"), parse_line("IGNORED unknown option -W"),
      parse_line("IGNORED unknown option -S1"), parse_line("IGNORED unknown option --tracing=1"),
      kAddDoc}},
    {"HelpAndVersionOnlyAsWholeWords",
     {"--HELP", "--help=yes", "-hx", "-H", "--VERSION", "---", "-V", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unknown option --HELP"), parse_line("IGNORED unknown option --help=yes"),
      parse_line("IGNORED unknown option -hx"), parse_line("IGNORED unknown option -H"),
      parse_line("IGNORED unknown option --VERSION"), parse_line("IGNORED unknown option ---"),
      parse_line("IGNORED unknown option -V"), kAddDoc}},

    // "--" ends the options.
    {"EverythingAfterDoubleHyphenIsADocument",
     {"-w", "--", "-dash.odt", "--trace", "--", "-", "--help", "-env:URE_MORE_TYPES=x", ""},
     [](ConversionOptions& o) {
         o.overwrite = true;
         // After the first "--" nothing is an option any more. The second "--", the lone hyphen,
         // --help and the empty argument are all documents, and the -env:URE_MORE_TYPES argument,
         // skipped elsewhere, is kept too.
         o.input_files = {"-dash.odt", "--trace", "--", "-", "--help", "-env:URE_MORE_TYPES=x", ""};
     },
     {parse_line("adding input file -dash.odt"), parse_line("adding input file --trace"),
      parse_line("adding input file --"), parse_line("adding input file -"),
      parse_line("adding input file --help"), parse_line("adding input file -env:URE_MORE_TYPES=x"),
      parse_line("adding input file ")}},
    {"DoubleHyphenTakenAsAValueEndsNothing",
     {"-d", "--", "--sandbox", "--", "-w", "doc"},
     [](ConversionOptions& o) {
         // An option that needs a value takes the next argument before that argument is examined.
         // Both "--" are used up this way, so the -w behind them still works as an option.
         o.output_name = "--";
         o.sandbox_dir = "--";
         o.overwrite = true;
         o.input_files = {"doc"};
     },
     {parse_line("using --sandbox '--'"), kAddDoc}},
    {"HelpTakenAsAValue",
     {"-d", "--help", "--sandbox", "--version", "doc"},
     [](ConversionOptions& o) {
         // Neither --help nor --version is seen as a request here; the test also expects the
         // action to remain `convert`.
         o.output_name = "--help";
         o.sandbox_dir = "--version";
         o.input_files = {"doc"};
     },
     {parse_line("using --sandbox '--version'"), kAddDoc}},
    {"UnknownOptionTakesNoValue",
     {"-x", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unknown option -x"), kAddDoc}},
    {"UreMoreTypesSkippedSilently",
     {"-env:URE_MORE_TYPES=file:///x.rdb", "-env:URE_MORE_TYPES", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc}},
    {"UreMoreTypesFurtherOnIsAnOrdinaryOption",
     {"-x-env:URE_MORE_TYPES", "-d-env:URE_MORE_TYPES", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The special prefix counts only at the start of an argument. Behind -d it is an ordinary
         // attached value, and behind -x it is part of an unknown option.
         o.output_name = "-env:URE_MORE_TYPES";
     },
     {parse_line("IGNORED unknown option -x-env:URE_MORE_TYPES"), kAddDoc}},

    // Sandbox.
    {"Sandbox",
     {"--sandbox", "/tmp/box", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.sandbox_dir = "/tmp/box";
     },
     {parse_line("using --sandbox '/tmp/box'"), kAddDoc}},
    {"SandboxEmpty",
     {"doc", "--sandbox", ""},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {kAddDoc, parse_line("using --sandbox ''")}},
    {"SandboxValueNotAnOption",
     {"--sandbox", "-w", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // As with -d, whatever follows is the value: -w names the directory and does not set
         // `overwrite`.
         o.sandbox_dir = "-w";
     },
     {parse_line("using --sandbox '-w'"), kAddDoc}},
    {"SandboxValueKeepsWhiteSpace",
     {"--sandbox", " box ", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // Unlike the value of -d, this one keeps its leading blank as well as the trailing one.
         o.sandbox_dir = " box ";
     },
     {parse_line("using --sandbox ' box '"), kAddDoc}},
    {"SandboxValueCanBeTrace",
     {"--sandbox", "--trace", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.sandbox_dir = "--trace";
     },
     {parse_line("using --sandbox '--trace'"), kAddDoc}},
    {"LastSandboxWins",
     {"--sandbox", "a", "--sandbox", "b", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The last value wins, but a note is expected for each use, in order.
         o.sandbox_dir = "b";
     },
     {parse_line("using --sandbox 'a'"), parse_line("using --sandbox 'b'"), kAddDoc}},

    // Many documents: the number of offices and going on after a failure; no lines of their own.
    {"JobsLong",
     {"--jobs", "3", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.jobs = 3;
     },
     {kAddDoc}},
    {"JobsShortAttachedAndLastWins",
     {"doc", "-j12", "-j", "2"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The later -j replaces the attached 12. Both spellings, -j and --jobs, set the same
         // field.
         o.jobs = 2;
     },
     {kAddDoc}},
    {"JobsValueIsNotADocument",
     {"--jobs", "1", "1"},
     [](ConversionOptions& o) {
         // The first "1" belongs to --jobs and the second is the document, although the two
         // arguments are equal.
         o.input_files = {"1"};
         o.jobs = 1;
     },
     {parse_line("adding input file 1")}},
    {"KeepGoing",
     {"--keep-going", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.keep_going = true;
     },
     {kAddDoc}},
    // Bounds per document; sizes in bytes or binary multiples, any letter case.
    {"Bounds",
     {"--timeout", "90", "--max-memory", "2G", "--max-expanded", "100m", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         o.time_limit = std::chrono::seconds(90);
         // The 64-bit type is needed before the shift: 2 shifted by 30 is 2147483648, one more
         // than a 32-bit int can hold. The lower-case "100m" below gives 100 times 1048576 bytes.
         o.max_memory = std::uint64_t{2} << 30;
         o.max_expanded = std::uint64_t{100} << 20;
     },
     {kAddDoc}},
    {"SizeSpellings",
     {"--max-memory", "1536KiB", "--max-expanded", "4096", "doc", "--max-memory", "3kb"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // The later "3kb" replaces "1536KiB". KB means 1024 bytes just as KiB does, so the result
         // is 3072 and not 3000; a plain "4096" counts bytes.
         o.max_memory = 3 * 1024;
         o.max_expanded = 4096;
     },
     {kAddDoc}},
    {"SizeInTebibytes",
     {"--max-expanded", "1T", "doc"},
     [](ConversionOptions& o) {
         o.input_files = {"doc"};
         // 1T is 2 to the power of 40, or 1099511627776 bytes, which needs more than 32 bits.
         o.max_expanded = std::uint64_t{1} << 40;
     },
     {kAddDoc}},
    {"KeepGoingIsWholeAndCaseSensitive",
     {"--KEEP-GOING", "--keeping", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unknown option --KEEP-GOING"),
      parse_line("IGNORED unknown option --keeping"), kAddDoc}},
    // --quiet, wherever it stands, drops the notes and warnings written before it was seen.
    {"QuietDropsTheNotes",
     {"a", "-x", "--quiet", "b"},
     [](ConversionOptions& o) {
         // Both the note on document "a" and the one on -x come before --quiet, yet the expected
         // list of notes is empty.
         o.input_files = {"a", "b"};
         o.quiet = true;
     },
     {}},
    {"QuietIsWholeAndCaseSensitive",
     {"--QUIET", "--quiet=yes", "-q", "doc"},
     [](ConversionOptions& o) { o.input_files = {"doc"}; },
     {parse_line("IGNORED unknown option --QUIET"),
      parse_line("IGNORED unknown option --quiet=yes"), parse_line("IGNORED unknown option -q"),
      kAddDoc}},
};

// Adds nothing to its base class; it exists to give the suite a name and a parameter type. The
// other two fixtures do the same for their tables.
class ParseSuccessTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSuccessTest, FillsOptionsAndWritesLines) {
    const ParseCase& c = GetParam();
    ArgumentVector arguments(c.arguments);
    // The parser borrows the argument vector, so `arguments` is declared first and, as locals are
    // destroyed in reverse order, outlives it.
    CommandLineParser parser(arguments.argc(), arguments.argv());
    // Has to be in place before the parsing so that anything written to std::cerr on the way is
    // caught.
    CerrCapture captured;
    // ASSERT rather than EXPECT: after an exception the options would be half filled, and
    // comparing them would only add misleading failures.
    ASSERT_NO_THROW(parser.parse_command_line());

    // Starts from the defaults, which the case then changes, so fields the row does not mention
    // are checked as well.
    ConversionOptions expected;
    c.expect(expected);
    expect_same_options(parser.options(), expected);
    // The lines are the caller's to write: the parser prints none of them.
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(parser.notes(), joined_lines(c.stderr_lines));
    // No row of this table makes a help or version request, so the action must be to convert, also
    // where --help was used as a value.
    EXPECT_EQ(parser.action(), CommandLineAction::convert);
}

// The function supplies the last part of each test's name, so a single row can be run with a
// filter, for instance CommandLines/ParseSuccessTest.FillsOptionsAndWritesLines/OneDocument.
INSTANTIATE_TEST_SUITE_P(CommandLines, ParseSuccessTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             return info.param.name;
                         });

// A command line that is rejected: the message after the module tag, and the lines written
// before the failure.
struct FailureCase {
    std::string name;
    std::vector<std::string> arguments;
    // Compared in full, so the wording is fixed: the option is quoted as typed, with any attached
    // value, as in "option -sabc".
    std::string message;
    std::vector<std::string> stderr_lines;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

// Some rows depend on exact limits. 17179869184G is 2 to the power of 34 times 2 to the power of
// 30, which is 2 to the power of 64 and one more than 64 bits can hold. "-env:URE_MORE" lacks the
// rest of the skipped prefix, so it is read as -e with the value "nv:URE_MORE". "--keep" is two
// replaced letters from "--help" but six missing characters from "--keep-going", so --help is
// suggested. Where a row holds several mistakes, only the first is reported.
const FailureCase kFailureCases[] = {
    {"NoArguments", {}, "input file missing", {}},
    {"OptionsOnly",
     {"-w", "-s", "3", "--sandbox", "box"},
     "input file missing",
     {parse_line("using --sandbox 'box'")}},
    {"ValueOptionLast", {"doc", "-d"}, "not enough arguments to evaluate option -d", {kAddDoc}},
    {"IntegerOptionLast", {"-s"}, "not enough arguments to evaluate option -s", {}},
    {"SandboxLast",
     {"doc", "--sandbox"},
     "not enough arguments to evaluate option --sandbox",
     {kAddDoc}},
    {"NotANumber", {"-s", "abc", "doc"}, "option -s: argument value 'abc' is not a number", {}},
    {"NotANumberAttached",
     {"-sabc", "doc"},
     "option -sabc: argument value 'abc' is not a number",
     {}},
    {"NotANumberShowsValueWithoutLeadingWhiteSpace",
     {"-e", " \tx1", "doc"},
     "option -e: argument value 'x1' is not a number",
     {}},
    {"NotANumberEmpty", {"-s", "", "doc"}, "option -s: argument value '' is not a number", {}},
    {"NotANumberSignOnly", {"-e-", "doc"}, "option -e-: argument value '-' is not a number", {}},
    {"NotANumberSpaceAfterSign",
     {"-s", "+ 1", "doc"},
     "option -s: argument value '+ 1' is not a number",
     {}},
    {"AboveInt32",
     {"-s", "2147483648"},
     "option -s: argument value '2147483648' is not a number",
     {}},
    {"BelowInt32",
     {"-e-2147483649"},
     "option -e-2147483649: argument value '-2147483649' is not a number",
     {}},
    {"AboveLong",
     {"-s", "99999999999999999999"},
     "option -s: argument value '99999999999999999999' is not a number",
     {}},
    {"UreMoreTypesPrefixIncomplete",
     {"-env:URE_MORE", "doc"},
     "option -env:URE_MORE: argument value 'nv:URE_MORE' is not a number",
     {}},
    {"UnexpectedFormat",
     {"-f", "PDF/A", "doc"},
     "option -f: argument value 'PDF/A' is unexpected (use PDF|PDFA)",
     {}},
    {"UnexpectedFormatAttached",
     {"doc", "-fpdfx"},
     "option -fpdfx: argument value 'pdfx' is unexpected (use PDF|PDFA)",
     {kAddDoc}},
    // Near misses of the newer levels keep the old text, which names only PDF and PDFA.
    {"UnexpectedFormatLevelOne",
     {"-f", "PDFA1", "doc"},
     "option -f: argument value 'PDFA1' is unexpected (use PDF|PDFA)",
     {}},
    {"UnexpectedFormatLevelWithSpace",
     {"-f", "PDFA2 ", "doc"},
     "option -f: argument value 'PDFA2 ' is unexpected (use PDF|PDFA)",
     {}},
    {"UnexpectedFormatUaOnPdfA3",
     {"-f", "PDFA3UA", "doc"},
     "option -f: argument value 'PDFA3UA' is unexpected (use PDF|PDFA)",
     {}},
    {"UnexpectedOptimization",
     {"-o", "bad", "doc"},
     "option -o: argument value 'bad' is unexpected (use PRINT|SCREEN)",
     {}},
    {"UnexpectedOptimizationEmpty",
     {"-o", "", "doc"},
     "option -o: argument value '' is unexpected (use PRINT|SCREEN)",
     {}},
    {"JobsZero",
     {"--jobs", "0", "doc"},
     "option --jobs: argument value '0' is unexpected (use 1 or more)",
     {}},
    {"JobsNegativeAttached",
     {"doc", "-j-2"},
     "option -j-2: argument value '-2' is unexpected (use 1 or more)",
     {kAddDoc}},
    {"JobsNotANumber",
     {"--jobs", "x", "doc"},
     "option --jobs: argument value 'x' is not a number",
     {}},
    {"JobsTrailingCharacters",
     {"-j", "4x", "doc"},
     "option -j: argument value '4x' is not a number",
     {}},
    {"JobsEmpty", {"--jobs", "", "doc"}, "option --jobs: argument value '' is not a number", {}},
    {"JobsAboveInt32",
     {"--jobs", "2147483648", "doc"},
     "option --jobs: argument value '2147483648' is not a number",
     {}},
    {"TimeoutZero",
     {"--timeout", "0", "doc"},
     "option --timeout: argument value '0' is unexpected (use 1 or more)",
     {}},
    {"TimeoutWithUnit",
     {"--timeout", "10s", "doc"},
     "option --timeout: argument value '10s' is not a number",
     {}},
    {"SizeZero",
     {"--max-memory", "0G", "doc"},
     "option --max-memory: argument value '0G' is unexpected (use a size from 1, e.g. 512M or 2G)",
     {}},
    {"SizeUnknownUnit",
     {"--max-memory", "2X", "doc"},
     "option --max-memory: argument value '2X' is not a size",
     {}},
    {"SizeFraction",
     {"--max-expanded", "1.5G", "doc"},
     "option --max-expanded: argument value '1.5G' is not a size",
     {}},
    {"SizeNegative",
     {"--max-expanded", "-1", "doc"},
     "option --max-expanded: argument value '-1' is not a size",
     {}},
    {"SizeOverflows",
     {"--max-memory", "17179869184G", "doc"},
     "option --max-memory: argument value '17179869184G' is not a size",
     {}},
    {"DoubleHyphenAlone", {"--"}, "input file missing", {}},
    {"ErrorBeforeHelpWins",
     {"-s", "abc", "--help"},
     "option -s: argument value 'abc' is not a number",
     {}},
    // A long option misspelt within two edits of its whole text stops the run, value included;
    // farther ones stay warnings (UnknownOptions above).
    {"MisspeltTransposed",
     {"doc", "--jbos", "4"},
     "unknown option --jbos (did you mean --jobs?)",
     {kAddDoc}},
    {"MisspeltLetterMissing",
     {"--pasword-file", "pw", "doc"},
     "unknown option --pasword-file (did you mean --password-file?)",
     {}},
    {"MisspeltHyphenMissing",
     {"--keepgoing", "doc"},
     "unknown option --keepgoing (did you mean --keep-going?)",
     {}},
    {"MisspeltCase",
     {"--Keep-Going"},
     "unknown option --Keep-Going (did you mean --keep-going?)",
     {}},
    {"MisspeltAttachedValue",
     {"--trace=1"},
     "unknown option --trace=1 (did you mean --trace?)",
     {}},
    {"MisspeltTrailingSpace", {"--trace "}, "unknown option --trace  (did you mean --trace?)", {}},
    {"MisspeltHelpValue", {"--help=1"}, "unknown option --help=1 (did you mean --help?)", {}},
    {"MisspeltVersionCase",
     {"--Version"},
     "unknown option --Version (did you mean --version?)",
     {}},
    // Nearest by the edit distance, not by the longest common beginning.
    {"MisspeltNearestName", {"--keep"}, "unknown option --keep (did you mean --help?)", {}},
    {"MisspeltBeforeLaterErrors",
     {"--timeuot", "5", "-s", "abc"},
     "unknown option --timeuot (did you mean --timeout?)",
     {}},
    {"ParsingStopsAtFirstError",
     {"a", "-o", "bad", "b", "-d"},
     "option -o: argument value 'bad' is unexpected (use PRINT|SCREEN)",
     {parse_line("adding input file a")}},
    {"QuietKeepsTheNotesBeforeAnError",
     {"--quiet", "a", "-x", "-o", "bad"},
     "option -o: argument value 'bad' is unexpected (use PRINT|SCREEN)",
     {parse_line("adding input file a"), parse_line("IGNORED unknown option -x")}},
};

class ParseFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailureTest, ThrowsCommandLineError) {
    const FailureCase& c = GetParam();
    ArgumentVector arguments(c.arguments);
    // Stands outside the try block because its notes are read again after the exception has been
    // caught.
    CommandLineParser parser(arguments.argc(), arguments.argv());
    CerrCapture captured;
    try {
        parser.parse_command_line();
        // Reached only when the parsing returns normally. It marks the failure without leaving the
        // test, so the notes below are compared too.
        ADD_FAILURE() << "no exception";
    } catch (const PravelException& e) {
        EXPECT_EQ(e.message, parse_line(c.message));
        // Given as a plain number, so the test fails if the exit code that callers see ever
        // changes.
        EXPECT_EQ(e.exit_code, 10);
    }
    EXPECT_EQ(captured.text(), "");
    // The notes gathered before the error must survive it. With --quiet they are kept as well, so
    // the user can see what led up to the failure.
    EXPECT_EQ(parser.notes(), joined_lines(c.stderr_lines));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ParseFailureTest, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return info.param.name;
                         });

// --help, -h and --version end the parsing where they stand (--help asks for the reference, -h
// for the usage screen): no document is needed, and nothing
// after them is examined, not even an error.
struct ActionCase {
    std::string name;
    std::vector<std::string> arguments;
    // Tells the three requests apart; --help and -h lead to different actions.
    CommandLineAction action;
    // Notes from arguments in front of the request; nothing behind it can add one.
    std::vector<std::string> stderr_lines;
};

std::ostream& operator<<(std::ostream& os, const ActionCase& c) { return os << c.name; }

// The rows place the request at different points. In "LaterErrorsUnexamined" the "-s abc" and the
// final -d would each be an error on their own, but -h comes first. "HelpAfterDocumentAndOptions"
// shows that earlier arguments have already left their notes by then.
const ActionCase kActionCases[] = {
    {"Help", {"--help"}, CommandLineAction::print_reference, {}},
    {"ShortHelp", {"-h"}, CommandLineAction::print_help, {}},
    {"Version", {"--version"}, CommandLineAction::print_version, {}},
    {"HelpAfterDocumentAndOptions",
     {"doc", "-x", "--sandbox", "box", "--help"},
     CommandLineAction::print_reference,
     {kAddDoc, parse_line("IGNORED unknown option -x"), parse_line("using --sandbox 'box'")}},
    {"LaterErrorsUnexamined", {"-h", "-s", "abc", "-d"}, CommandLineAction::print_help, {}},
    {"FirstOneWins", {"--version", "--help"}, CommandLineAction::print_version, {}},
    {"HelpBeforeDoubleHyphen", {"-h", "--", "doc"}, CommandLineAction::print_help, {}},
    // --quiet drops the notes of a conversion, not of a request.
    {"QuietHelp",
     {"doc", "--quiet", "-x", "--help"},
     CommandLineAction::print_reference,
     {kAddDoc, parse_line("IGNORED unknown option -x")}},
};

class ParseActionTest : public testing::TestWithParam<ActionCase> {};

TEST_P(ParseActionTest, StopsAtTheRequest) {
    const ActionCase& c = GetParam();
    ArgumentVector arguments(c.arguments);
    CommandLineParser parser(arguments.argc(), arguments.argv());
    CerrCapture captured;
    // Several rows name no document, which would be an "input file missing" error in a conversion;
    // here the parsing must still end normally.
    ASSERT_NO_THROW(parser.parse_command_line());
    EXPECT_EQ(parser.action(), c.action);
    EXPECT_EQ(captured.text(), "");
    // The "QuietHelp" row matters here: its notes are expected although --quiet was given, while
    // the same flag empties them for a conversion.
    EXPECT_EQ(parser.notes(), joined_lines(c.stderr_lines));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ParseActionTest, testing::ValuesIn(kActionCases),
                         [](const testing::TestParamInfo<ActionCase>& info) {
                             return info.param.name;
                         });

// Runs the same check over the options that need a value, short and long, supported or not: -F and
// -M are ignored but still consume one. --sandbox has its own row in the failure table.
TEST(CommandLineParserTest, EveryValueOptionLastNeedsAValue) {
    // Declared as std::string so that each literal is converted and can be joined to the message
    // below.
    for (const std::string option :
         {"-b", "-d", "-e", "-f", "-j", "-o", "-p", "-s", "-y", "-C", "-F", "-M", "--jobs",
          "--timeout", "--max-memory", "--max-expanded"}) {
        // The document comes first, so the error can only be about the missing value and not about
        // a missing input file.
        ArgumentVector arguments({"doc", option});
        CommandLineParser parser(arguments.argc(), arguments.argv());
        CerrCapture captured;
        try {
            parser.parse_command_line();
            // Names the option, since the loop otherwise gives no hint which round failed.
            ADD_FAILURE() << option << ": no exception";
        } catch (const PravelException& e) {
            EXPECT_EQ(e.message, parse_line("not enough arguments to evaluate option " + option));
            EXPECT_EQ(e.exit_code, 10);
        }
    }
}

// The counterpart of the test above: known flags, the unsupported -B and the unknown -x and "-"
// may all stand last without an error.
TEST(CommandLineParserTest, FlagsLastNeedNoValue) {
    for (const std::string option : {"-w", "-B", "-x", "-", "--keep-going"}) {
        ArgumentVector arguments({"doc", option});
        CommandLineParser parser(arguments.argc(), arguments.argv());
        CerrCapture captured;
        EXPECT_NO_THROW(parser.parse_command_line()) << option;
        // Also shows that none of these was taken for a document, not even the lone hyphen, which
        // becomes one only after "--".
        EXPECT_EQ(parser.options().input_files, std::vector<std::string>{"doc"}) << option;
    }
}

// The trace switch is process-wide and cannot be turned off, so it is examined in a child.
TEST(CommandLineParserTest, TraceTurnsTheSwitchOnOnlyAsAWholeOptionBeforeDoubleHyphen) {
    struct Case {
        std::vector<std::string> arguments;
        // Whether tracing should be on in the child once the parsing is done.
        bool traced;
        std::vector<std::string> documents;
    };
    // The third row holds near misses: --TRACE differs in case, --tracing is three edits away and
    // so only warns, and the last --trace is the value of -C. None of them may switch tracing on.
    const std::vector<Case> cases{
        {{"doc", "--trace"}, true, {"doc"}},
        {{"--", "--trace"}, false, {"--trace"}},
        {{"doc", "--TRACE", "--tracing", "-C", "--trace"}, false, {"doc"}},
    };
    for (const Case& c : cases) {
        // Each case gets a child of its own that starts with tracing off, so a switch turned on by
        // one case cannot reach the next one or the test process.
        const test::ChildResult child =
            test::run_in_child(test::Trace::off, test::Privileges::unchanged, [&] {
                ArgumentVector arguments(c.arguments);
                CommandLineParser parser(arguments.argc(), arguments.argv());
                parser.parse_command_line();
                // The parser only collects its notes, so the child has to write them itself for
                // child.err to hold anything.
                std::cerr << parser.notes();  // as the program writes them
                std::string documents;
                for (const std::string& d : parser.options().input_files) documents += d + "|";
                // The result travels back as one text, for example "traced doc|". The bar closes
                // each document, so the ends of names stay visible in the comparison.
                return std::string(is_trace_enabled() ? "traced " : "quiet ") + documents;
            });
        // Rebuilds the same text from the expected values; the two formats must be changed
        // together.
        std::string documents;
        for (const std::string& d : c.documents) documents += d + "|";
        EXPECT_EQ(child.report, std::string(c.traced ? "traced " : "quiet ") + documents)
            << c.arguments.front() << " " << c.arguments.back();
        // Checked for the first case only: the document's note is all that is written, so --trace
        // itself leaves no note.
        if (c.arguments == std::vector<std::string>{"doc", "--trace"}) {
            EXPECT_EQ(child.err, kAddDoc + "\n");
        }
    }
}

}  // namespace
}  // namespace pravel

namespace pravel {
namespace {

// The server a run converts through: --server wins over PRAVEL_SERVER, an empty one means none;
// with a server, every option the server's form has no field for is refused before any request.
TEST(CommandLineParserTest, TheServerAndWhatItCannotTake) {
    struct Case {
        std::vector<std::string> arguments;
        // Keeps two situations apart: nullopt leaves the variable unset, while an empty string
        // sets it to nothing. Both are expected to mean no server.
        std::optional<std::string> variable;  // PRAVEL_SERVER
        std::string server;                   // expected, when parsing succeeds
        // Only the beginning of the message, naming the option; the shared ending is added when
        // comparing. Empty when the parsing should succeed.
        std::string error;                    // expected message, else
    };
    const std::string url = "http://127.0.0.1:3000";
    // The common ending of the refusals, which is the same whether the server came from the option
    // or the variable.
    const std::string refused =
        " cannot be used with a server (--server or PRAVEL_SERVER), "
        "which takes no such setting";
    // The first rows settle which source wins; an empty --server even cancels a variable that is
    // set. The long row gathers options that a server run accepts, including two -C parameters,
    // and the rows after it are refused one option at a time. For -C the refusal depends on the
    // parameter, so its message names "-C OTHER". The last row repeats two refused options without
    // a server, where they are accepted.
    const std::vector<Case> cases = {
        {{"doc"}, std::nullopt, "", ""},
        {{"doc"}, "", "", ""},
        {{"doc"}, url, url, ""},
        {{"doc", "--server", "http://other:1"}, url, "http://other:1", ""},
        {{"doc", "--server", ""}, url, "", ""},
        // The options that map onto the form's fields, and those that stay here.
        {{"doc",
          "--server",
          url,
          "-f",
          "PDFA2",
          "-s",
          "2",
          "-e",
          "3",
          "-o",
          "Print",
          "-y",
          "Large",
          "-C",
          "csv_import=59,34,76,1",
          "-C",
          "WHOLESPREADSHEETLAYOUT",
          "-d",
          "x",
          "-p",
          "out",
          "-w",
          "--jobs",
          "3",
          "--keep-going",
          "-b",
          "OOo"},
         std::nullopt,
         url,
         ""},
        {{"doc", "--server", url, "--timeout", "5"}, std::nullopt, "", "option --timeout"},
        {{"doc", "--timeout", "5"}, url, "", "option --timeout"},
        {{"doc", "--server", url, "--max-memory", "1G"}, std::nullopt, "", "option --max-memory"},
        {{"doc", "--server", url, "--max-expanded", "1G"},
         std::nullopt,
         "",
         "option --max-expanded"},
        {{"doc", "--server", url, "--sandbox", "box"}, std::nullopt, "", "option --sandbox"},
        {{"doc", "--server", url, "-C", "OTHER"}, std::nullopt, "", "option -C OTHER"},
        // Without a server they are the local run's options as before.
        {{"doc", "--timeout", "5", "-C", "OTHER"}, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        // Adds the command line and the variable's state to each failure message of this round,
        // since the rows have no names.
        SCOPED_TRACE(shown + "PRAVEL_SERVER=" + c.variable.value_or("(unset)"));
        // Set before the parser is made, so the value is in place at whatever point the parser
        // reads it.
        const test::ScopedEnvironment environment("PRAVEL_SERVER", c.variable);
        ArgumentVector arguments(c.arguments);
        CommandLineParser parser(arguments.argc(), arguments.argv());
        CerrCapture captured;
        try {
            parser.parse_command_line();
            // Getting here means that nothing was thrown, so a row that expects an error fails on
            // this line.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(parser.options().server, c.server);
        } catch (const PravelException& e) {
            // For a row that should succeed the expected text is empty, so an unforeseen exception
            // fails here and shows its message.
            EXPECT_EQ(e.message, c.error.empty() ? "" : parse_line(c.error + refused));
            EXPECT_EQ(e.exit_code, kExitCommandLine);
        }
    }
}

TEST(CommandLineParserTest, ATokenFileNeedsAServer) {
    // The variable is unset explicitly; a server taken from the surrounding environment would meet
    // the requirement and the error would not occur.
    const test::ScopedEnvironment environment("PRAVEL_SERVER", std::nullopt);
    ArgumentVector arguments({"doc", "--token-file", "token"});
    CommandLineParser parser(arguments.argc(), arguments.argv());
    CerrCapture captured;
    try {
        parser.parse_command_line();
        // Without this line a parser that accepted the option would let the test pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const PravelException& e) {
        // The message names both ways to supply a server, and the exit code is the one for command
        // line errors.
        EXPECT_EQ(e.message,
                  parse_line("option --token-file needs a server (--server URL or PRAVEL_SERVER)"));
        EXPECT_EQ(e.exit_code, kExitCommandLine);
    }
}

}  // namespace
}  // namespace pravel
