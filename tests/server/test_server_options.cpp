/*
 * Runs the server's command-line parser on argument lists built in the tests and compares the
 * options, action, message and exit code that come out. Command lines go through one helper, which
 * adds the program name, builds argv and turns a thrown PravelException into plain fields, so a
 * refusal is a value to compare and does not abort the test. The usage screen is tested as text:
 * it is split into lines to check the layout, then scanned for option names that must equal those
 * in the manual page from the source tree. A new parser is made for each command line, so the
 * tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "server/server_options.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"

namespace pravel {
namespace {

// What one parse left behind. After a refusal only `error` and `status` are filled and the options
// and action keep their defaults, so a test must see an empty error before it trusts the options.
struct Parsed {
    ServerOptions options;
    ServerAction action = ServerAction::serve;
    std::string error;  // empty when it parsed
    int status = 0;
};

// Takes the list by value because it puts the program name in front, where argv[0] belongs;
// callers pass only what a user would type after it.
Parsed parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "pravel-server");
    std::vector<char*> argv;
    // The pointers go straight into the strings' buffers, so they are gathered after the insert,
    // which moves the strings, and the list must stay unchanged while the parser reads argv.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    Parsed parsed;
    ServerOptionParser parser(static_cast<int>(argv.size()), argv.data());
    try {
        parser.parse();
        // Read only once parse() has returned: if it throws, both assignments are skipped and the
        // defaults of Parsed remain.
        parsed.options = parser.options();
        parsed.action = parser.action();
    } catch (const PravelException& e) {
        parsed.error = e.message;
        parsed.status = e.exit_code;
    }
    return parsed;
}

TEST(ServerOptions, DefaultsAreLoopbackAndTheDocumentedBounds) {
    const Parsed parsed = parse({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.host, "127.0.0.1");
    EXPECT_EQ(parsed.options.port, 3000);
    // The default number of jobs is held to a range, 1 to 4, so the test passes with whichever of
    // these the parser picks.
    EXPECT_GE(parsed.options.jobs, 1);
    EXPECT_LE(parsed.options.jobs, 4);
    EXPECT_EQ(parsed.options.timeout_seconds, 120);
    EXPECT_EQ(parsed.options.grace_seconds, 30);
    EXPECT_EQ(parsed.options.max_upload, 100u * 1024 * 1024);
    EXPECT_EQ(parsed.options.recycle, 200);
    // 512 shifted by 20 bits is 536870912 bytes, that is 512 MiB; the upload bound above is
    // 104857600 bytes, 100 MiB.
    EXPECT_EQ(parsed.options.max_memory, std::uint64_t{512} << 20);
    EXPECT_EQ(parsed.options.header_timeout_seconds, 10);
    EXPECT_EQ(parsed.options.read_timeout_seconds, 30);
    EXPECT_EQ(parsed.options.max_connections, 64);
    EXPECT_EQ(parsed.options.max_open, 2000);
}

// The sizes take the form of the command line's --max-memory, by the same reading.
TEST(ServerOptions, SizesTakeTheCommandLinesForm) {
    // Units count in steps of 1024 in whatever spelling: 3kb is 3072 and 1536KiB is 1572864. Case
    // does not matter, a bare number or B means bytes, and 1T needs more than 32 bits, hence the
    // 64-bit operand before the shift.
    const std::vector<std::pair<std::string, std::uint64_t>> accepted = {
        {"2G", std::uint64_t{2} << 30},
        {"512m", 512u << 20},
        {"1536KiB", 1536u << 10},
        {"3kb", 3u << 10},
        {"4096", 4096},
        {"1T", std::uint64_t{1} << 40},
        {"100MB", 100u << 20},
        {"7B", 7}};
    for (const auto& [value, bytes] : accepted) {
        for (const char* option : {"--max-memory", "--max-upload"}) {
            const Parsed parsed = parse({option, value});
            ASSERT_EQ(parsed.error, "") << option << " " << value;
            // Wrapped in a std::string so that == compares the text; between two char pointers it
            // would compare addresses.
            const std::uint64_t got = std::string(option) == "--max-memory"
                                          ? parsed.options.max_memory
                                          : parsed.options.max_upload;
            EXPECT_EQ(got, bytes) << option << " " << value;
        }
    }
    // Refused are zero, an unknown unit, a unit without digits or before them, a fraction and a
    // sign. The last two overflow in different places: 18446744073709551616 is 2^64, so the digits
    // alone exceed 64 bits, while 17179869184 (2^34) fits and passes the limit only when
    // multiplied by G (2^30).
    for (const std::string value :
         {"0", "0G", "2X", "M", "", "1.5G", "-1", "G2", "18446744073709551616", "17179869184G"}) {
        for (const char* option : {"--max-memory", "--max-upload"}) {
            // The whole message is compared, so the value must come back as typed, even when it is
            // empty and shows as ''.
            EXPECT_EQ(parse({option, value}).error,
                      std::string("Pravel [server] option ") + option + ": argument value '" +
                          value + "' is unexpected (use a size from 1, e.g. 512M or 2G)")
                << option << " " << value;
        }
    }
}

TEST(ServerOptions, ValuesSeparateOrAttached) {
    // Mixes both ways of giving a value in one command line, so an option that took one argument
    // too many or too few would upset those after it.
    const Parsed parsed = parse({"--listen",
                                 "[::1]:0",
                                 "--jobs=3",
                                 "--max-upload",
                                 "2M",
                                 "--queue",
                                 "0",
                                 "--grace=0",
                                 "--timeout",
                                 "5",
                                 "--sandbox",
                                 "/var/tmp/s",
                                 "--recycle",
                                 "7",
                                 "--read-timeout",
                                 "2",
                                 "--max-connections",
                                 "9",
                                 "--max-memory",
                                 "512M",
                                 "--header-timeout=4",
                                 "--max-open",
                                 "5000"});
    ASSERT_EQ(parsed.error, "");
    // The brackets only keep the colons of an IPv6 address apart from the one before the port, so
    // the stored host is the bare ::1.
    EXPECT_EQ(parsed.options.host, "::1");
    // Port 0 is accepted; binding to it lets the system choose a free port.
    EXPECT_EQ(parsed.options.port, 0);
    EXPECT_EQ(parsed.options.jobs, 3);
    EXPECT_EQ(parsed.options.max_upload, 2u * 1024 * 1024);
    // Zero is a valid value for the queue and, below, for the grace period, whereas --jobs and
    // --header-timeout refuse it.
    EXPECT_EQ(parsed.options.queue, 0);
    EXPECT_EQ(parsed.options.grace_seconds, 0);
    EXPECT_EQ(parsed.options.timeout_seconds, 5);
    EXPECT_EQ(parsed.options.sandbox_dir, "/var/tmp/s");
    EXPECT_EQ(parsed.options.recycle, 7);
    EXPECT_EQ(parsed.options.read_timeout_seconds, 2);
    EXPECT_EQ(parsed.options.max_connections, 9);
    EXPECT_EQ(parsed.options.max_memory, 512u * 1024 * 1024);
    EXPECT_EQ(parsed.options.header_timeout_seconds, 4);
    EXPECT_EQ(parsed.options.max_open, 5000);
}

TEST(ServerOptions, HelpAndVersionStopParsing) {
    // The unknown option after --help is the probe: had parsing gone on, it would have thrown and
    // left the action at `serve`, so comparing the action alone is enough.
    EXPECT_EQ(parse({"--help", "--bogus"}).action, ServerAction::print_help);
    EXPECT_EQ(parse({"-h"}).action, ServerAction::print_help);
    EXPECT_EQ(parse({"--version", "--bogus"}).action, ServerAction::print_version);
}

TEST(ServerOptions, NonLoopbackNeedsATokenOrNoAuth) {
    EXPECT_NE(parse({"--listen", "0.0.0.0:3000"}).error.find("needs --token-file"),
              std::string::npos);
    EXPECT_EQ(parse({"--listen", "0.0.0.0:3000", "--no-auth"}).error, "");
    // Either credential file satisfies the rule as well as --no-auth does. The test creates
    // neither t nor b, so the options are accepted by name, without the files being there.
    EXPECT_EQ(parse({"--listen", "192.0.2.1:3000", "--token-file", "t"}).error, "");
    EXPECT_EQ(parse({"--listen", "192.0.2.1:3000", "--basic-auth-file", "b"}).error, "");
    EXPECT_EQ(parse({"--listen", "127.1.2.3:3000"}).error, "");
    EXPECT_EQ(parse({"--listen", "localhost:3000"}).error, "");
}

TEST(ServerOptions, BadArgumentsNameTheOptionAndTheValue) {
    // The texts are fragments looked up inside the message, so a row may stop before the hint. For
    // --listen the quoted value is the part at fault: host:70000 is refused for its port, above
    // 65535, and quotes only 70000, while ::1:3000 lacks the brackets and is quoted whole.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--listen", "3000"},
         "option --listen: argument value '3000' is unexpected (use HOST:PORT)"},
        {{"--listen", "::1:3000"}, "option --listen: argument value '::1:3000'"},
        {{"--listen", "host:70000"}, "option --listen: argument value '70000'"},
        {{"--listen", "host:"}, "option --listen: argument value ''"},
        {{"--jobs", "0"},
         "option --jobs: argument value '0' is unexpected (use a whole number from 1"},
        {{"--jobs", "4x"}, "option --jobs: argument value '4x'"},
        {{"--timeout", "-1"}, "option --timeout: argument value '-1'"},
        {{"--max-upload", "10X"}, "option --max-upload: argument value '10X'"},
        {{"--max-upload", "0"}, "option --max-upload: argument value '0'"},
        {{"--max-upload", "M"}, "option --max-upload: argument value 'M'"},
        {{"--queue"}, "not enough arguments to evaluate option --queue"},
        {{"--header-timeout", "0"}, "option --header-timeout: argument value '0'"},
        {{"--max-open", "none"}, "option --max-open: argument value 'none'"},
        {{"--no-auth=yes"}, "option --no-auth takes no value"},
        {{"--frobnicate"}, "unknown option --frobnicate (see --help)"},
        {{"document.docx"}, "unknown option document.docx (see --help)"},
        {{"--token-file", "t", "--no-auth"}, "--token-file and --no-auth exclude each other"},
        {{"--basic-auth-file", "b", "--no-auth"},
         "--basic-auth-file and --no-auth exclude each other"},
    };
    for (const auto& [arguments, text] : cases) {
        const Parsed parsed = parse(arguments);
        EXPECT_EQ(parsed.status, kExitCommandLine) << arguments.front();
        // rfind with start position 0 can match only at the very beginning, so this tests for a
        // prefix.
        EXPECT_EQ(parsed.error.rfind("Pravel [server] ", 0), 0u) << parsed.error;
        EXPECT_NE(parsed.error.find(text), std::string::npos) << parsed.error;
    }
}

// Each kind of option as the table reads it: a letter for a name, a flag, a path that must not
// be empty (each with its own word for what to use), a value given to an option without one.
TEST(ServerOptions, EachKindOfOptionIsReadByItsRow) {
    const Parsed letters = parse({"-j", "2", "--no-confine", "--no-auth"});
    ASSERT_EQ(letters.error, "");
    EXPECT_EQ(letters.options.jobs, 2);
    EXPECT_TRUE(letters.options.no_confine);
    EXPECT_TRUE(letters.options.no_auth);
    // The counterpart without arguments shows that both flags are off by default, so the true
    // values above come from the command line.
    const Parsed plain = parse({});
    EXPECT_FALSE(plain.options.no_confine);
    EXPECT_FALSE(plain.options.no_auth);
    EXPECT_EQ(parse({"--token-file=t"}).options.token_file, "t");
    EXPECT_EQ(parse({"--webhook-allow=http://a/.*"}).options.webhook_allow, "http://a/.*");

    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-j", "0"},
         "option -j: argument value '0' is unexpected (use a whole number from 1 to 256)"},
        {{"-j"}, "not enough arguments to evaluate option -j"},
        {{"-j=3"}, "unknown option -j=3 (see --help)"},
        {{"--sandbox="}, "option --sandbox: argument value '' is unexpected (use a folder)"},
        {{"--token-file", ""}, "option --token-file: argument value '' is unexpected (use a file)"},
        {{"--help=1"}, "option --help takes no value"},
        {{"--no-confine=1"}, "option --no-confine takes no value"},
        {{"--frobnicate=1"}, "unknown option --frobnicate (see --help)"},
        {{"--recycle", "2147483648"},
         "option --recycle: argument value '2147483648' is unexpected (use a whole number from 1 "
         "to 2147483647)"},
        {{"--webhook-allow", "http://(a"},
         "option --webhook-allow: argument value 'http://(a' is unexpected (use a regular "
         "expression)"},
        {{"--download-allow="},
         "option --download-allow: argument value '' is unexpected (use a regular expression)"},
    };
    for (const auto& [arguments, text] : cases) {
        EXPECT_EQ(parse(arguments).error, "Pravel [server] " + text) << arguments.front();
    }
}

// The options' lines: letter and name as typed, then the value's placeholder, every help text
// starting in one column.
TEST(ServerOptions, TheUsageScreenWritesEachOptionAsItIsTyped) {
    const std::string usage = server_usage();
    const std::string heading = "Options (a value may also follow the name after =):\n";
    // Must hold before going on, because the position of the heading is the base for cutting the
    // lines below.
    ASSERT_NE(usage.find(heading), std::string::npos);
    std::vector<std::string> lines;
    // Collects what follows the heading up to the end of the text, so the option lines have to be
    // the last part of the screen, with a newline after the final one too.
    for (std::size_t at = usage.find(heading) + heading.size(); at < usage.size();) {
        const std::size_t end = usage.find('\n', at);
        lines.push_back(usage.substr(at, end - at));
        at = end + 1;
    }
    const std::string first = lines.front();
    // The first line sets the column that the others are measured against.
    const std::size_t column = first.find("address to listen on");
    // "  --listen HOST:PORT" is 20 characters long, so column - 20 is the padding up to the help
    // text.
    EXPECT_EQ(first.substr(0, column), "  --listen HOST:PORT" + std::string(column - 20, ' '));
    std::set<std::string> names;
    for (const std::string& line : lines) {
        // Makes the index and the substring below valid; a line shorter than the column has no
        // help text there.
        ASSERT_GT(line.size(), column) << line;
        EXPECT_NE(line[column], ' ') << line;
        // With the check above, this puts the start of the help text exactly in the column, with
        // two spaces or more before it.
        EXPECT_EQ(line.substr(column - 2, 2), "  ") << line;
        // The name ends at the first double space after the indent. Single spaces belong to it, so
        // "-j, --jobs N" is kept whole.
        names.insert(line.substr(2, line.find("  ", 2) - 2));
    }
    for (const char* name : {"-j, --jobs N", "-h, --help", "--max-memory SIZE", "--no-auth",
                             "--token-file FILE", "--sandbox DIR", "--version"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

TEST(ServerOptions, LoopbackAddresses) {
    for (const char* host : {"127.0.0.1", "127.255.0.9", "::1", "localhost"}) {
        EXPECT_TRUE(is_loopback_host(host)) << host;
    }
    for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "example.org", ""}) {
        EXPECT_FALSE(is_loopback_host(host)) << host;
    }
}

}  // namespace
}  // namespace pravel

namespace pravel {
namespace {

// Every option of the usage screen is described in the manual page, and the other way round.
TEST(ServerOptions, TheUsageScreenAndTheManualPageListTheSameOptions) {
    // Collects the long option names in `text`, where `dash` is how a hyphen is written there: "-"
    // on the usage screen, "\-" in the manual's source. Names come back with plain hyphens, so
    // \-\-max\-memory and --max-memory give the same entry.
    const auto options_in = [](const std::string& text, const std::string& dash) {
        std::set<std::string> names;
        for (std::size_t at = text.find(dash + dash); at != std::string::npos;
             at = text.find(dash + dash, at + 1)) {
            std::size_t end = at + 2 * dash.size();
            std::string name = "--";
            while (end < text.size()) {
                // An escaped dash is taken as one unit before single characters are looked at, or
                // its backslash would end the name after \-\-max.
                if (text.compare(end, dash.size(), dash) == 0 && dash.size() > 1) {
                    name += '-';
                    end += dash.size();
                } else if (std::isalpha(static_cast<unsigned char>(text[end])) ||
                           text[end] == '-') {
                    name += text[end++];
                } else {
                    break;
                }
            }
            // Two dashes with no letter behind them are not an option.
            if (name.size() > 2) names.insert(name);
        }
        return names;
    };
    const std::string page =
        test::read_file(std::string(PRAVEL_SOURCE_DIR) + "/doc/pravel-server.1");
    // Cut to the text between the two headings, so an option mentioned only elsewhere in the page
    // does not count as described.
    const std::string options_section =
        page.substr(page.find(".SH OPTIONS"), page.find(".SH SIGNALS") - page.find(".SH OPTIONS"));
    EXPECT_EQ(options_in(server_usage(), "-"), options_in(options_section, "\\-"));
    // Two empty sets would be equal as well, so the comparison means something only if names were
    // found.
    EXPECT_FALSE(options_in(server_usage(), "-").empty());
}

}  // namespace
}  // namespace pravel
