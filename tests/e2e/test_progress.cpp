// What a person sees of a run: the progress line on a terminal, --quiet, the interrupt's line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

constexpr const char* kErase = "\r\033[K";

std::string without_carriage_returns_at_line_ends(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Pravel's own lines, which are the same on a terminal and elsewhere; the office's lines carry
// names made at random.
std::vector<std::string> pravel_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("Pravel [", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// A terminal's text split at each erase: the lines drawn (what stood after the last newline
// before an erase) and the rest.
struct Drawing {
    std::vector<std::string> drawn;
    std::string rest;
};

Drawing split_at_erases(const std::string& text) {
    Drawing drawing;
    std::size_t start = 0;
    for (std::size_t erase; (erase = text.find(kErase, start)) != std::string::npos;
         start = erase + std::string(kErase).size()) {
        const std::string piece = text.substr(start, erase - start);
        const std::size_t newline = piece.rfind('\n');
        const std::size_t line_start = newline == std::string::npos ? 0 : newline + 1;
        drawing.drawn.push_back(piece.substr(line_start));
        drawing.rest += piece.substr(0, line_start);
    }
    drawing.rest += text.substr(start);
    return drawing;
}

class ProgressTest : public EndToEndTest {
  protected:
    RunOptions m_options = scratch_options();

    // Runs pravel with standard output and standard error on a pseudo-terminal of its own and
    // TERM removed (the terminal alone decides); everything it wrote there, until it ended.
    RunResult run_on_terminal(const std::vector<std::string>& args) {
        int master = -1;
        winsize size{};
        size.ws_col = 200;
        size.ws_row = 50;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
        if (child == 0) {
            if (m_options.cwd && ::chdir(m_options.cwd->c_str()) != 0) ::_exit(127);
            for (const auto& [name, value] : m_options.env) {
                if (value) {
                    ::setenv(name.c_str(), value->c_str(), 1);
                } else {
                    ::unsetenv(name.c_str());
                }
            }
            ::unsetenv("TERM");
            std::vector<std::string> argv{kPravel.string()};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char*> pointers;
            for (std::string& arg : argv) pointers.push_back(arg.data());
            pointers.push_back(nullptr);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
        RunResult result;
        if (child < 0) return result;
        // The terminal's side gives EIO once every writer on the pseudo-terminal has gone.
        char buffer[4096];
        for (;;) {
            pollfd readable{master, POLLIN, 0};
            if (::poll(&readable, 1, 600 * 1000) <= 0) break;
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            result.err.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(master);
        int status = 0;
        (void)::waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.err = without_carriage_returns_at_line_ends(result.err);
        return result;
    }
};

// On a terminal each document's "k/N name" is drawn as it starts, and whatever comes next (the
// office's relayed output, Pravel's lines, the end) first erases it: nothing is ever written onto
// it, and none is left at the end. Pravel's own lines are those of a run without a terminal,
// which writes nothing of the line.
TEST_F(ProgressTest, TheLineStandsAloneOnATerminalAndNowhereElse) {
    copy_fixture("three-pages.fodt");
    copy_fixture("four-sheets.fods");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        std::vector<std::string> args{"three-pages.fodt", "four-sheets.fods", "-d", "out/", "-w"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult terminal = run_on_terminal(args);
        ASSERT_EQ(terminal.status, 0) << terminal.err;

        const Drawing drawing = split_at_erases(terminal.err);
        const std::vector<std::string>& drawn = drawing.drawn;
        const std::string& rest = drawing.rest;
        const std::vector<std::string> progress{"1/2 three-pages.fodt", "2/2 four-sheets.fods"};
        for (const std::string& line : drawn) {
            EXPECT_NE(std::find(progress.begin(), progress.end(), line), progress.end())
                << "written onto: '" << line << "'";
        }
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), "1/2 three-pages.fodt"), drawn.end());
        // With --jobs the second may be done by the time the first is told.
        if (extra.empty()) {
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), "2/2 four-sheets.fods"), drawn.end());
        }
        EXPECT_TRUE(rest.empty() || rest.back() == '\n') << "left standing: " << rest;
        EXPECT_EQ(rest.find('\033'), std::string::npos) << rest;

        const RunResult plain = pravel(args, m_options);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err.find('\033'), std::string::npos) << plain.err;
        EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
        EXPECT_EQ(pravel_lines(rest), pravel_lines(plain.err)) << rest;
    }
}

// A document's name is drawn with its control characters made harmless: an escape sequence in
// it does not reach the terminal through the line.
TEST_F(ProgressTest, ControlCharactersOfANameDoNotReachTheTerminal) {
    copy_fixture("three-pages.fodt", "a\033[2Jb.fodt");
    const RunResult terminal = run_on_terminal({"a\033[2Jb.fodt", "-d", "out/"});
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    const std::vector<std::string> drawn = split_at_erases(terminal.err).drawn;
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "1/1 a?[2Jb.fodt"), drawn.end())
        << terminal.err;
}

// --quiet leaves the lines that name a result: "->", the reason of each failure (the line before
// the one about the temporary PDF), the summary; the same lines, in the same order, as a normal
// run prints among the office's, the macro's, exec_cli's and the parser's.
TEST_F(ProgressTest, QuietKeepsOnlyTheResultLinesOfANormalRun) {
    copy_fixture("three-pages.fodt");
    copy_fixture("corrupt.docx");
    copy_fixture("four-sheets.fods");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        std::vector<std::string> args{"three-pages.fodt",
                                      "corrupt.docx",
                                      "four-sheets.fods",
                                      "--keep-going",
                                      "-s",
                                      "4",
                                      "-d",
                                      "out/",
                                      "-w"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult normal = pravel(args, m_options);
        args.push_back("--quiet");
        const RunResult quiet = pravel(args, m_options);
        EXPECT_EQ(quiet.status, normal.status);
        EXPECT_EQ(quiet.out, normal.out);

        const std::vector<std::string> lines = lines_of(normal.err);
        std::vector<std::string> results;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool reason = i + 1 < lines.size() &&
                                lines[i + 1].rfind("Pravel [convert] macro did not create", 0) == 0;
            if (reason || lines[i].find(" -> ") != std::string::npos ||
                lines[i].rfind("Pravel [convert] converted ", 0) == 0) {
                results.push_back(lines[i]);
            }
        }
        ASSERT_EQ(results.size(), 4u) << normal.err;
        EXPECT_EQ(lines_of(quiet.err), results) << quiet.err;
    }
}

// SIGINT after a document has been told: one line, the last, says how far the run got (the
// documents whose lines were written, the PDFs they named), and the run still ends by the signal.
TEST_F(ProgressTest, AnInterruptSaysHowFarTheRunGot) {
    copy_fixture("three-pages.fodt");
    // Documents that keep an office busy for a while.
    std::string rows = "a,b,c\n";
    for (int i = 0; i < 20000; ++i) rows += std::to_string(i) + ",row,x\n";
    write_file(m_scratch / "big1.csv", rows);
    write_file(m_scratch / "big2.csv", rows);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        const fs::path out = m_scratch / (extra.empty() ? "one" : "jobs");
        std::vector<std::string> argv{
            kPravel.string(), "three-pages.fodt", "big1.csv", "big2.csv", "-p", out.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Started run(argv, m_options);
        ASSERT_TRUE(run.wait_for_error_text(" -> ")) << run.error_text();
        ASSERT_EQ(::kill(-run.pid(), SIGINT), 0);
        const RunResult r = run.finish();
        EXPECT_EQ(r.status, 128 + SIGINT) << r.err;

        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        // A document is told by its "->" line, or by its failure's last line: the office may have
        // had the signal too and ended before the clean-up.
        std::size_t converted = 0;
        std::size_t failed = 0;
        for (const std::string& line : lines) {
            converted += line.find(" -> ") != std::string::npos;
            failed += line.rfind("Pravel [convert] macro did not create temporary", 0) == 0 ||
                      line.rfind("Pravel [convert] macro left an incomplete temporary", 0) == 0;
        }
        std::size_t pdfs = 0;
        for (const auto& entry : fs::directory_iterator(out)) {
            pdfs += entry.path().extension() == ".pdf";
        }
        // A PDF may be placed whose line the interrupt cut off.
        EXPECT_GE(converted, 1u) << r.err;
        EXPECT_GE(pdfs, converted) << r.err;
        EXPECT_EQ(lines.back(), "Pravel [convert] interrupted after " +
                                    std::to_string(converted + failed) + " of 3 documents; " +
                                    std::to_string(converted) + " PDFs kept")
            << r.err;
    }
}

}  // namespace
}  // namespace pravel::test
