// Documents as people have them: locked by another office, with long names, from untrusted
// sources, presentations and drawings, UTF-8 text, non-ASCII paths under any locale, and a
// sandbox shared by runs at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/file_lock.h"
#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// Drives the real pravel program from outside and judges it by its exit status, its error text,
// and the files and PDFs it leaves. The tests lay out their inputs below m_scratch, which is also
// where relative paths are looked up, and start pravel with m_options. Single runs go through
// pravel(), while runs that must overlap with something else are held as Started objects and
// collected with finish(). HolderOffice and Listener tie a background process to a C++ scope, so
// it is ended even when an assertion leaves the test early.
class RealWorldTest : public EndToEndTest {
  protected:
    // GoogleTest builds a new fixture object for each test, so a change made here by one test does
    // not reach the next.
    RunOptions m_options = scratch_options();

    // The document's text with `marker` put in for `placeholder`.
    fs::path fixture_with(const std::string& name, const fs::path& as,
                          const std::vector<std::pair<std::string, std::string>>& replacements) {
        std::string text = read_file(kFixtures / name);
        for (const auto& [placeholder, value] : replacements) {
            // The search goes on behind the inserted value, so a value that contains its own
            // placeholder is not replaced again. Placeholders are handled in the order given, so a
            // later one is also found inside values put in earlier. A placeholder must not be
            // empty, because an empty string matches at every position and the loop would not end.
            for (auto at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder, at + value.size())) {
                text.replace(at, placeholder.size(), value);
            }
        }
        const fs::path path = m_scratch / as;
        // The name may contain folders, as "doc/linked.fodt" does, so they have to exist before
        // the file is written.
        fs::create_directories(path.parent_path());
        write_file(path, text);
        return path;
    }
};

std::vector<std::string> lock_files_in(const fs::path& dir) {
    return entries_starting_with(dir, ".~lock.");
}

// Another office that has the document open, as a desktop user has it; ended by its process id.
class HolderOffice {
  public:
    // A profile of its own makes this a separate office; with a shared profile, a second soffice
    // hands its document to the one already running. The path goes into the file URL unescaped, so
    // it must be absolute and free of characters that a URL encodes.
    HolderOffice(const fs::path& profile, const fs::path& document, const RunOptions& options)
        : m_profile(profile.string()),
          m_run({"soffice", "--headless", "--norestore",
                 "-env:UserInstallation=file://" + profile.string(), document.string()},
                options) {}
    ~HolderOffice() {
        // soffice starts further processes, so they are found by the profile path in their
        // arguments rather than by one process id. SIGKILL gives the office no chance to remove
        // its lock file, which therefore stays for the test to delete.
        for (const int pid : live_processes_with_argument_containing(m_profile)) kill(pid, SIGKILL);
        (void)m_run.finish();
    }
    // A copy would kill the original's office when it is destroyed, since both would hold the same
    // profile path.
    HolderOffice(const HolderOffice&) = delete;
    HolderOffice& operator=(const HolderOffice&) = delete;

  private:
    std::string m_profile;
    Started m_run;
};

TEST_F(RealWorldTest, LockFilesNeitherBlockNorAppear) {
    const fs::path in = m_scratch / "in";
    copy_fixture("three-pages.fodt", in / "doc.fodt");
    struct Case {
        std::string what;
        std::function<std::vector<std::string>()> prepare;  // gives the documents to convert
    };
    // Lives outside the lambda that fills it, so the other office is still running while pravel
    // converts.
    std::unique_ptr<HolderOffice> holder;
    // The preparations are functions because each must run just before its own case; done while
    // the table is built, they would disturb each other in the shared folder.
    const std::vector<Case> cases = {
        {"open in another office",
         [&] {
             holder =
                 std::make_unique<HolderOffice>(m_scratch / "holder", in / "doc.fodt", m_options);
             // The holder's lock file shows that it has the document open.
             for (int i = 0; i < 6000 && lock_files_in(in).empty(); ++i) usleep(10000);
             // The loop above polls 6000 times with 10 ms pauses, so it gives up after about a
             // minute; if no lock file has appeared by then, the comparison fails here with an
             // empty list.
             EXPECT_EQ(lock_files_in(in), std::vector<std::string>{".~lock.doc.fodt#"});
             return std::vector<std::string>{"in/doc.fodt"};
         }},
        {"stale lock file",
         [&] {
             // The buffer is zeroed and its last byte is kept out of the call, so the name is
             // terminated even if gethostname cuts it short.
             char host[256] = {};
             gethostname(host, sizeof host - 1);
             // No office stands behind this file: the holder of the case before was ended and its
             // lock file removed. The lock names this very host but a different profile.
             write_file(in / ".~lock.doc.fodt#",
                        ",root," + std::string(host) + ",01.01.2026 10:00,file:///root/.config;");
             return std::vector<std::string>{"in/doc.fodt"};
         }},
        {"name of 250 bytes",
         [&] {
             // 245 letters and ".fodt" make 250 bytes, which fits the usual limit of 255 for a
             // file name. The lock file's name adds ".~lock." and "#", 8 bytes more, and at 258
             // can no longer be created.
             const std::string name = std::string(245, 'n') + ".fodt";
             copy_fixture("three-pages.fodt", in / name);
             return std::vector<std::string>{"in/" + name};
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_scratch / "out");
        std::vector<std::string> args = c.prepare();
        // Taken after the preparation, so a foreign lock file counts as part of the state that
        // pravel must leave alone.
        const std::vector<std::string> before = lock_files_in(in);
        args.insert(args.end(), {"-p", "out"});
        const RunResult r = pravel(args, m_options);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(entries_starting_with(m_scratch / "out", "").size(), 1u) << c.what;
        // Equality covers both directions: pravel adds no lock file of its own and does not remove
        // the one it found.
        EXPECT_EQ(lock_files_in(in), before) << c.what;
        // The holder has to end before its lock file is deleted, so that the next case starts from
        // a folder without locks. In cases without a holder the reset does nothing.
        holder.reset();
        for (const std::string& lock : lock_files_in(in)) fs::remove(in / lock);
    }

    // The same file, and links to it, converted by several runs at once.
    fs::create_symlink("doc.fodt", in / "link.fodt");
    std::vector<std::unique_ptr<Started>> runs;
    // All four are started before the first is waited for, so that they overlap.
    for (int i = 0; i < 4; ++i) {
        runs.push_back(
            std::make_unique<Started>(std::vector<std::string>{kPravel.string(), "in/doc.fodt",
                                                               "in/link.fodt", "-p", "together"},
                                      m_options));
    }
    for (auto& run : runs) {
        const RunResult r = run->finish();
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Four runs with two inputs each make 8 PDFs, a count that is reached only if no run replaces
    // another's file of the same name.
    EXPECT_EQ(entries_starting_with(m_scratch / "together", "").size(), 8u);
    EXPECT_EQ(lock_files_in(in), std::vector<std::string>{});

    // An office killed while it converts leaves no lock file either.
    Started cut({kPravel.string(), "in/doc.fodt", "-p", "cut"}, m_options);
    // This line comes from the macro inside the office, so the kill below strikes during the
    // conversion and not during start-up.
    ASSERT_TRUE(cut.wait_for_error_text("loConvert.py LoConvert Entering ..."));
    // The office's processes are found by the temporary folder in their arguments. The arguments
    // given to pravel do not name that folder, so pravel itself survives to clean up.
    for (const int pid : live_processes_with_argument_containing(m_tmp.string())) {
        kill(pid, SIGKILL);
    }
    (void)cut.finish();
    EXPECT_EQ(lock_files_in(in), std::vector<std::string>{});
}

// Accepts TCP connections on an ephemeral loopback port and logs one line for each; it ends by
// itself after `lifetime` seconds or 20 connections, or when the test ends it.
const char* kListener = R"PY(
import os, socket, sys, time
log, lifetime = sys.argv[1], float(sys.argv[2])
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
s.settimeout(0.2)
with open(log + ".port.tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
os.rename(log + ".port.tmp", log + ".port")
end = time.time() + lifetime
count = 0
while time.time() < end and count < 20:
    try:
        c, _ = s.accept()
    except socket.timeout:
        continue
    count += 1
    with open(log, "a") as f:
        f.write("connection\n")
    c.close()
)PY";

// The script runs in its own process and talks to the test through two files: one gives the port,
// the other gets a line for each connection.
class Listener {
  public:
    Listener(const fs::path& dir, const RunOptions& options)
        : m_log(dir / "connections"),
          m_run({"/usr/bin/python3", "-c", kListener, m_log.string(), "300"}, options) {
        const fs::path port = m_log.string() + ".port";
        // The script writes the port under another name and renames it, so the file is complete as
        // soon as it exists. The wait ends after about 30 seconds; the port is then empty, which
        // the user of this class has to check.
        for (int i = 0; i < 3000 && !fs::exists(port); ++i) usleep(10000);
        m_port = fs::exists(port) ? read_file(port) : "";
    }
    ~Listener() {
        kill(m_run.pid(), SIGTERM);
        (void)m_run.finish();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    [[nodiscard]] const std::string& port() const { return m_port; }
    // The script creates the log at the first connection, so a missing file means that there was
    // none.
    [[nodiscard]] std::string connections() const {
        return fs::exists(m_log) ? read_file(m_log) : "";
    }

  private:
    // Must stay declared before m_run: members are initialized in this order, and the script's
    // arguments are built from m_log.
    fs::path m_log;
    Started m_run;
    std::string m_port;
};

TEST_F(RealWorldTest, UntrustedDocumentsStayOffTheNetworkAndRunNoMacros) {
    const Listener listener(m_scratch.path(), m_options);
    // Without a port the links would lead nowhere, and the check for no connections would pass
    // without proving anything.
    ASSERT_NE(listener.port(), "");
    const std::string address = "127.0.0.1:" + listener.port();
    // Both schemes can share one port, because the listener counts a connection when it is
    // accepted, before any HTTP or TLS is spoken.
    fixture_with("linked-content.fodt", "doc/linked.fodt",
                 {{"@BASE@", "http://" + address}, {"@TLSBASE@", "https://" + address}});
    copy_fixture("red-dot.png", "doc/red-dot.png");
    // This differs from the stored text looked for below, so the PDF shows which of the two was
    // used.
    write_file(m_scratch / "doc" / "section.txt", "Text of the local file\n");
    copy_fixture("onload-macro.fodt", "doc/macro.fodt");

    // The document's events call a macro of the profile that would leave a marker file. One
    // sandbox is new; the other was made before Pravel set the proxy: its stored settings say
    // "no proxy" and it holds an older conversion macro.
    const fs::path marker = m_scratch / "macro-ran";
    // The marker's path goes unescaped into a Python string, so it must contain no quote or
    // backslash.
    const std::string marker_macro = "def write_marker(*args):\n    with open(\"" +
                                     marker.string() +
                                     "\", \"a\") as f:\n        f.write(\"ran\\n\")\n";
    const fs::path fresh = m_scratch / "fresh-sandbox";
    const fs::path old = m_scratch / "old-sandbox";
    for (const fs::path& sandbox : {fresh, old}) {
        write_file(sandbox / "user" / "Scripts" / "python" / "marker.py", marker_macro);
    }
    write_file(old / "user" / "registrymodifications.xcu",
               R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetProxyType" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    // This file defines no function, so the run on the old sandbox can succeed only if pravel puts
    // its current macro in its place.
    write_file(old / "user" / "Scripts" / "python" / "loConvert.py", "# an older macro\n");

    // The listener's log and the marker are not cleared between the rounds, so a failure with the
    // fresh sandbox shows up again with the old one.
    for (const fs::path& sandbox : {fresh, old}) {
        fs::remove_all(m_scratch / "out");
        const RunResult r = pravel({"doc/linked.fodt", "doc/macro.fodt", "-p", "out", "-f", "PDF",
                                    "--sandbox", sandbox.string()},
                                   m_options);
        // The run has to succeed before the next two checks mean anything, since an office that
        // never opened the documents would pass them too.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(listener.connections(), "") << "the office reached the network";
        EXPECT_FALSE(fs::exists(marker)) << "the document's macro ran";

        const fs::path pdf = m_scratch / "out" / "linked.pdf";
        const std::string text = pdf_text(pdf);
        // Linked sections keep the text stored with them.
        EXPECT_NE(text.find("Stored local section text"), std::string::npos) << text;
        EXPECT_NE(text.find("Stored remote section text"), std::string::npos) << text;
        // The image linked by a relative path is rendered: one 4 x 4 picture.
        const std::vector<std::string> images =
            lines_of(run({"pdfimages", "-list", pdf.string()}).out);
        // pdfimages prints two heading lines before the images, so three lines mean one image, and
        // index 2 is its row.
        ASSERT_EQ(images.size(), 3u) << run({"pdfimages", "-list", pdf.string()}).out;
        EXPECT_NE(images[2].find(" image       4     4 "), std::string::npos) << images[2];
    }
}

TEST_F(RealWorldTest, PresentationsAndDrawingsWithAPageRange) {
    copy_fixture("three-pages.fodg", "drawing.fodg");
    struct Case {
        fs::path input;
        std::vector<std::string> extra;
        std::string pages;
        std::string pdfa;  // the PDF/A part, empty for plain PDF; the note is for part 1 only
    };
    // The range includes both ends, so 2 to 5 gives 4 pages, and without -e it runs to the last
    // page. Cases without -f expect part 1, the default format.
    const std::vector<Case> cases = {
        {kCorpus / "pptx-capstone-slides.pptx", {"-f", "PDF", "-s", "2", "-e", "5"}, "4", ""},
        {kCorpus / "odp-libreoffice-7.3.odp", {"-s", "2"}, "1", "1"},
        {m_scratch / "drawing.fodg", {"-s", "2", "-e", "3"}, "2", "1"},
        {m_scratch / "drawing.fodg", {"-f", "PDF", "-e", "1"}, "1", ""},
        {m_scratch / "drawing.fodg", {"-f", "PDFA2", "-e", "1"}, "1", "2"},
    };
    const std::string note =
        "        loConvert.py     ConvertDocument note: PDF/A-1 cannot hold transparency; slides "
        "and drawings that use it become pictures without text (-f PDFA2 keeps the text)";
    for (const Case& c : cases) {
        fs::remove_all(m_scratch / "out");
        std::vector<std::string> args{c.input.string(), "-p", "out"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = pravel(args, m_options);
        ASSERT_EQ(r.status, 0) << c.input << "\n" << r.err;
        // Only the part after the last dot is replaced, so "odp-libreoffice-7.3.odp" becomes
        // "odp-libreoffice-7.3.pdf".
        const fs::path pdf = m_scratch / "out" / c.input.filename().replace_extension(".pdf");
        EXPECT_EQ(pdf_info(pdf, "Pages"), c.pages) << c.input;
        EXPECT_EQ(pdfa_part(pdf), c.pdfa) << c.input;
        // Under PDF/A-1 one line says what happens to transparency and names the way out.
        EXPECT_EQ(lines_starting_with(r.err, note).size(), c.pdfa == "1" ? 1u : 0u) << r.err;
    }
    // Reads the PDF left by the last case, the PDF/A-2 one, where the text must survive. A case
    // added after it would change what is checked here.
    EXPECT_NE(pdf_text(m_scratch / "out" / "drawing.pdf").find("Drawing page 1"),
              std::string::npos);
}

TEST_F(RealWorldTest, Utf8TextAndCsvAreReadAsUtf8) {
    struct Case {
        std::string name;
        // The Latin-1 text is split after \xE9 because a hex escape takes in every hex digit that
        // follows; joined to "ans", it would swallow the "a".
        std::string content;
        std::vector<std::string> expected;  // substrings of the PDF's text
        // Traces of a wrong reading. "ã" and "æ" are the first bytes of the Japanese texts (E3 and
        // E6) taken as Latin-1, "ï»¿" is a byte order mark shown as text, and "Jürgen;" is a row
        // that was not split at its separator.
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"japanese.csv",
         "品名,価格\nアイス,120\n「ケーキ」,300\n",
         {"アイス", "ケーキ"},
         {"アイス,", "ã"}},
        {"french-bom.csv",
         "\xEF\xBB\xBFNom,Ville\n\"Dupont, Françoise\",Orléans\n",
         {"Dupont, Françoise", "Orléans", "Nom"},
         {"ï»¿"}},
        {"semicolon.csv",
         "Name;Stadt;Betrag\nJürgen;Köln;\"12;5\"\n",
         {"Jürgen", "Köln", "12;5"},
         {"Jürgen;"}},
        {"tabs.csv", "Name\tStadt\nZoë\tÅrhus\n", {"Zoë", "Århus"}, {}},
        // Latin-1 is not valid UTF-8: the office reads it as it always has.
        {"latin1.csv",
         "Nom,Ville\nRen\xE9,Orl\xE9"
         "ans\n",
         {"René", "Orléans"},
         {}},
        {"story.txt", "日本語のテキスト\nGrüße\n", {"日本語のテキスト", "Grüße"}, {"æ"}},
    };
    for (const Case& c : cases) write_file(m_scratch / c.name, c.content);
    // One run converts all the files, so the encoding and separator must be found for each
    // document and not carried over from the one before.
    std::vector<std::string> args;
    for (const Case& c : cases) args.push_back(c.name);
    args.insert(args.end(), {"-p", "out", "-f", "PDF"});
    const RunResult r = pravel(args, m_options);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Case& c : cases) {
        const std::string text =
            pdf_text(m_scratch / "out" / fs::path(c.name).replace_extension(".pdf"));
        for (const std::string& part : c.expected) {
            EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << part << "\n" << text;
        }
        for (const std::string& part : c.absent) {
            EXPECT_EQ(text.find(part), std::string::npos) << c.name << ": " << part << "\n" << text;
        }
    }
}

TEST_F(RealWorldTest, NonAsciiPathsUnderAnyLocale) {
    copy_fixture("three-pages.fodt", "Grüße/Ærø.fodt");
    using Env = std::map<std::string, std::optional<std::string>>;
    // Each entry covers all three variables, so the locale of whoever runs the tests has no say.
    // LC_ALL outranks LC_CTYPE, which outranks LANG, so the third entry means the C locale in
    // spite of its UTF-8 LANG.
    const std::vector<Env> locales = {
        {{"LANG", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}},
        {{"LANG", "C"}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}},
        {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}, {"LC_CTYPE", std::nullopt}},
        {{"LANG", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", "POSIX"}},
    };
    int index = 0;
    for (const Env& locale : locales) {
        RunOptions options = m_options;
        for (const auto& [name, value] : locale) options.env[name] = value;
        // The index is raised first, so the first folder is "Ausgabe 1 ö" and failure messages
        // carry the same number. The sandbox name does not change, so later locales reuse the
        // profile made under the first.
        const std::string out = "Ausgabe " + std::to_string(++index) + " ö";
        const RunResult r =
            pravel({"Grüße/Ærø.fodt", "-p", out, "--sandbox", "Sandkasten ä"}, options);
        EXPECT_EQ(r.status, 0) << index << "\n" << r.err;
        EXPECT_EQ(pdf_info(m_scratch / out / "Ærø.pdf", "Pages"), "3") << index;
    }
}

TEST_F(RealWorldTest, RunsSharingASandboxTakeTurns) {
    copy_fixture("three-pages.fodt", "a.fodt");
    copy_fixture("three-pages.fodt", "b.fodt");
    const fs::path sandbox = m_scratch / "shared sandbox";
    // Made by the test because the lock file is created in it before any run has started.
    fs::create_directories(sandbox);
    {
        // While another holder has the sandbox, a run waits and says so once.
        std::optional<FileLock> held;
        // This must be the file that pravel itself locks; otherwise the run below would not wait
        // and its message would never come.
        held.emplace(sandbox / "pravel.lock", [] {});
        ASSERT_TRUE(held->held());
        // Started in the background because the lock is released from this same thread; a call
        // that waited for the run to end would block for good.
        Started waiting({kPravel.string(), "a.fodt", "-p", "out", "--sandbox", sandbox.string()},
                        m_options);
        ASSERT_TRUE(waiting.wait_for_error_text("Pravel [convert] waiting for another run"));
        // Released only after the message was seen, which proves that the run really met the lock.
        held.reset();
        const RunResult r = waiting.finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] waiting"),
                  std::vector<std::string>{
                      "Pravel [convert] waiting for another run to finish with the sandbox \"" +
                      sandbox.string() + "\""});
    }
    // Two real runs at once on one sandbox both convert.
    fs::remove_all(m_scratch / "out");
    // Both processes are started before either is waited for, so they can compete for the sandbox;
    // which one goes first does not matter.
    Started first({kPravel.string(), "a.fodt", "-p", "out", "--sandbox", sandbox.string()},
                  m_options);
    Started second({kPravel.string(), "b.fodt", "-p", "out", "--sandbox", sandbox.string()},
                   m_options);
    const RunResult r1 = first.finish();
    const RunResult r2 = second.finish();
    EXPECT_EQ(r1.status, 0) << r1.err;
    EXPECT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(entries_starting_with(m_scratch / "out", ""),
              (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST_F(RealWorldTest, OutputNamesEndingInDotsAndAbsoluteNames) {
    copy_fixture("three-pages.fodt", "in/doc.fodt");
    struct Case {
        std::vector<std::string> args;
        fs::path expected;  // below the scratch directory
    };
    const std::string absolute = (m_scratch / "abs" / "Named").string();
    // A -d whose last part is a dot or two names a folder, and the PDF keeps the document's stem:
    // ".." below "out/deep" gives "out/doc.pdf". Without -p the folder is taken from the
    // document's own place, hence "in/doc.pdf".
    const std::vector<Case> cases = {
        {{"-p", "out/deep", "-d", "."}, "out/deep/doc.pdf"},
        {{"-p", "out/deep", "-d", ".."}, "out/doc.pdf"},
        {{"-p", "out", "-d", "sub/."}, "out/sub/doc.pdf"},
        {{"-d", "."}, "in/doc.pdf"},
        // An absolute -d names the file itself; -p does not apply to it.
        {{"-p", "out", "-d", absolute}, "abs/Named.pdf"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"in/doc.fodt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = pravel(args, m_options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pdf_info(m_scratch / c.expected, "Pages"), "3") << c.expected;
        // Removing each PDF keeps later cases from meeting an existing name, and leaves only
        // folders for the last check.
        fs::remove(m_scratch / c.expected);
    }
    // Only the two folders may remain; any other entry would be a file written under a wrong name,
    // or one put below "out" in spite of the absolute -d.
    EXPECT_EQ(entries_starting_with(m_scratch / "out", ""),
              (std::vector<std::string>{"deep", "sub"}));
}

}  // namespace
}  // namespace pravel::test
