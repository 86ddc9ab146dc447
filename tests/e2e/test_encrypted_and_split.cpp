// The changes after the verdict on the command line, with the real office: the PDF encrypted
// (AES-256, revision 6) as qpdf tells it, opening with each password and with the permissions
// asked; refused under every PDF/A level; the passwords in no line, report or leftover. The PDF
// split into parts: their names, pages and levels, clashes and -w, the report and the lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// Passwords no path, tag or trace line holds by chance.
constexpr const char* kOpenSecret = "Kp4-open-Vw9";
constexpr const char* kOwnerSecret = "Rt2-owner-Qz8";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The value of `name` in pdfinfo's `text`: "Pages:     3" gives "3".
std::string field(const std::string& text, const std::string& name) {
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        const std::size_t value = line.find_first_not_of(' ', name.size() + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

// Every file below `dir` whose bytes hold `text`.
std::vector<std::string> files_holding(const fs::path& dir, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && contains(read_file(it->path()), text)) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

class FinalChangesTest : public EndToEndTest {
  protected:
    FinalChangesTest() {
        copy_fixture("three-pages.fodt");
        // The passwords' files lie apart, so that a search of the scratch folder finds only
        // what the run wrote.
        m_keys = m_scratch.path().parent_path() / (m_scratch.path().filename().string() + "-keys");
        fs::create_directories(m_keys);
        write_key("open.txt", std::string(kOpenSecret) + "\n");
        write_key("owner.txt", std::string(kOwnerSecret) + "\n");
    }
    ~FinalChangesTest() override {
        std::error_code ignored;
        fs::remove_all(m_keys, ignored);
    }

    void write_key(const std::string& name, const std::string& content,
                   fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        write_file(m_keys / name, content);
        fs::permissions(m_keys / name, mode, fs::perm_options::replace);
    }
    [[nodiscard]] std::string key(const std::string& name) const {
        return (m_keys / name).string();
    }

    RunResult convert(std::vector<std::string> options) {
        options.insert(options.begin(), "three-pages.fodt");
        return pravel(options, scratch_options());
    }

    // What `qpdf --show-encryption` says of `pdf` opened with `password` (empty: none).
    [[nodiscard]] RunResult encryption(const fs::path& pdf, const std::string& password) const {
        std::vector<std::string> args = {"qpdf", "--show-encryption"};
        if (!password.empty()) args.push_back("--password=" + password);
        args.push_back(pdf.string());
        return run(args);
    }

    fs::path m_keys;
};

// qpdf's account of the file, under plain PDF and PDF/UA: revision 6 with AES-256 for streams,
// strings and files; it needs the open password, opens with either, the owner's lifting the
// restrictions; the permissions are those asked, assistive technology always granted. The
// PDF/UA file keeps its structure tree.
TEST_F(FinalChangesTest, TheEncryptionIsAes256WithThePermissionsAsked) {
    for (const char* level : {"PDF", "PDFUA"}) {
        SCOPED_TRACE(level);
        const RunResult r =
            convert({"-f", level, "-w", "--open-password-file", key("open.txt"),
                     "--owner-password-file", key("owner.txt"), "--permissions", "print,fill"});
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path pdf = m_scratch / "three-pages.pdf";
        EXPECT_EQ(run({"qpdf", "--requires-password", pdf.string()}).status, 0)
            << "opens without a password";
        for (const char* wrong : {"", "wrong"}) {
            EXPECT_FALSE(contains(encryption(pdf, wrong).out, "Supplied password is")) << wrong;
        }

        const RunResult as_user = encryption(pdf, kOpenSecret);
        ASSERT_EQ(as_user.status, 0) << as_user.err;
        for (const char* fact :
             {"R = 6", "Supplied password is user password", "stream encryption method: AESv3",
              "string encryption method: AESv3", "extract for accessibility: allowed",
              "print high resolution: allowed", "modify forms: allowed",
              "extract for any purpose: not allowed", "modify document assembly: not allowed",
              "modify annotations: not allowed", "modify other: not allowed"}) {
            EXPECT_TRUE(contains(as_user.out, fact)) << fact << "\n" << as_user.out;
        }
        const RunResult as_owner = encryption(pdf, kOwnerSecret);
        ASSERT_EQ(as_owner.status, 0) << as_owner.err;
        EXPECT_TRUE(contains(as_owner.out, "Supplied password is owner password")) << as_owner.out;

        const RunResult info = run({"pdfinfo", "-upw", kOpenSecret, pdf.string()});
        EXPECT_EQ(field(info.out, "Pages"), "3") << info.out;
        EXPECT_EQ(field(info.out, "Encrypted"),
                  "yes (print:yes copy:no change:no addNotes:no algorithm:AES-256)");
        if (std::string(level) == "PDFUA") {
            EXPECT_EQ(field(info.out, "Tagged"), "yes");
        }
    }
}

// An owner password alone restricts nothing: the file opens without a password and grants
// every permission. An open password alone gives the owner a password nobody knows.
TEST_F(FinalChangesTest, APasswordAloneRestrictsNothing) {
    ASSERT_EQ(convert({"-f", "PDF", "--owner-password-file", key("owner.txt")}).status, 0);
    const RunResult facts = encryption(m_scratch / "three-pages.pdf", "");
    ASSERT_EQ(facts.status, 0) << facts.err;
    EXPECT_TRUE(contains(facts.out, "R = 6")) << facts.out;
    EXPECT_FALSE(contains(facts.out, "not allowed")) << facts.out;

    ASSERT_EQ(convert({"-f", "PDF", "-w", "--open-password-file", key("open.txt")}).status, 0);
    const RunResult opened = encryption(m_scratch / "three-pages.pdf", kOpenSecret);
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_FALSE(contains(opened.out, "not allowed")) << opened.out;
    EXPECT_TRUE(contains(opened.out, "Supplied password is user password")) << opened.out;
}

// Refused before any office, with one line and status 10: encryption under each PDF/A level,
// permissions without a password, a password file others may read or without a line.
TEST_F(FinalChangesTest, TheRefusalsComeBeforeAnyOffice) {
    write_key("open-for-all.txt", "x\n",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    write_key("empty.txt", "\n");
    const struct {
        std::vector<std::string> options;
        std::string line;
    } cases[] = {
        {{"--open-password-file", key("open.txt")},
         "--open-password-file cannot be used with -f PDFA (PDF/A-1): PDF/A forbids encryption"},
        {{"-f", "PDFA2", "--owner-password-file", key("owner.txt")},
         "--owner-password-file cannot be used with -f PDFA2 (PDF/A-2b): PDF/A forbids "
         "encryption"},
        {{"-f", "PDFA3", "--open-password-file", key("open.txt")},
         "--open-password-file cannot be used with -f PDFA3 (PDF/A-3b)"},
        {{"-f", "PDFA2UA", "--open-password-file", key("open.txt")},
         "--open-password-file cannot be used with -f PDFA2UA (PDF/A-2b with PDF/UA-1)"},
        {{"-f", "PDF", "--permissions", "print"},
         "--permissions needs --open-password-file or --owner-password-file"},
        {{"-f", "PDF", "--permissions", "print,scan"},
         "option --permissions: argument value 'print,scan' is unexpected"},
        {{"-f", "PDF", "--open-password-file", key("open-for-all.txt")},
         "can be read by group or others (mode 0604)"},
        {{"-f", "PDF", "--owner-password-file", key("empty.txt")}, "holds no password"},
        {{"-f", "PDFUA", "--split", "pages", "--split-span", "1"},
         "--split cannot be used with -f PDFUA (PDF/UA-1): the parts keep no structure tree"},
        {{"-f", "PDF", "--split", "intervals"}, "--split needs --split-span"},
        {{"-f", "PDF", "--split-span", "2"}, "--split-span needs --split"},
        {{"-f", "PDF", "--split", "intervals", "--split-span", "0"},
         "--split-span with --split intervals takes the pages per part"},
        {{"-f", "PDF", "--split", "intervals", "--split-span", "1", "--split-unify"},
         "--split-unify needs --split pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const RunResult r = convert(c.options);
        EXPECT_EQ(r.status, 10) << r.err;
        EXPECT_TRUE(contains(r.err, c.line)) << r.err;
        EXPECT_FALSE(fs::exists(m_scratch / "three-pages.pdf"));
        EXPECT_FALSE(contains(r.err, "[exec_cli]")) << "an office was started";
    }
}

// The passwords are nowhere but in the PDF's encryption: not in the lines (with --trace), the
// report, the kept sandbox, the temporary folder or anything else the run left.
TEST_F(FinalChangesTest, ThePasswordsAppearInNoLineReportOrLeftover) {
    const RunResult r = convert({"-f", "PDF", "--trace", "--open-password-file", key("open.txt"),
                                 "--owner-password-file", key("owner.txt"), "--report",
                                 "report.jsonl", "--sandbox", "kept-profile"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* secret : {kOpenSecret, kOwnerSecret}) {
        EXPECT_FALSE(contains(r.out + r.err, secret));
        EXPECT_EQ(files_holding(m_scratch.path(), secret), std::vector<std::string>{});
    }
    const std::string report = read_file(m_scratch / "report.jsonl");
    EXPECT_TRUE(contains(report, "\"open_password\":\"***\"")) << report;
    EXPECT_TRUE(contains(report, "\"owner_password\":\"***\"")) << report;
    EXPECT_TRUE(contains(r.err, "'three-pages.fodt' encrypted (AES-256, revision 6)")) << r.err;
}

int pages_of(const fs::path& pdf) { return std::stoi("0" + pdf_info(pdf, "Pages")); }

// The parts at plain PDF and at PDF/A levels: named <stem>_<n>.pdf in order, each with its
// pages and its level's claim, each told by its own line and listed in the report.
TEST_F(FinalChangesTest, TheSplitPlacesEachPartUnderItsNumberedName) {
    const struct {
        const char* level;
        std::vector<std::string> split;
        std::vector<int> pages;  // of each part, in order
        std::string part;        // the level each part claims
    } cases[] = {
        {"PDF", {"--split", "intervals", "--split-span", "2"}, {2, 1}, ""},
        {"PDFA", {"--split", "intervals", "--split-span", "1"}, {1, 1, 1}, "1"},
        {"PDFA2", {"--split", "pages", "--split-span", "3,1-2"}, {1, 2}, "2"},
        {"PDFA3", {"--split", "pages", "--split-span", "2-"}, {2}, "3"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string folder = "out-" + std::to_string(++n);
        std::vector<std::string> options = {"-f",   c.level,    "-p",
                                            folder, "--report", folder + ".jsonl"};
        options.insert(options.end(), c.split.begin(), c.split.end());
        const RunResult r = convert(options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> told;
        std::vector<std::string> names;
        for (std::size_t k = 0; k < c.pages.size(); ++k) {
            const std::string name = c.pages.size() == 1
                                         ? "three-pages.pdf"
                                         : "three-pages_" + std::to_string(k + 1) + ".pdf";
            const fs::path part = m_scratch / folder / name;
            EXPECT_EQ(pages_of(part), c.pages[k]) << name;
            EXPECT_EQ(pdfa_part(part), c.part) << name;
            told.push_back("Pravel [convert] three-pages.fodt -> " + folder + "/" + name);
            names.push_back("\"" + folder + "/" + name + "\"");
        }
        EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] three-pages.fodt -> "), told);
        const std::string report = read_file(m_scratch / (folder + ".jsonl"));
        EXPECT_TRUE(contains(report, "\"output\":" + names.front())) << report;
        if (names.size() > 1) {
            std::string list;
            for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
            EXPECT_TRUE(contains(report, "\"output_parts\":[" + list + "]")) << report;
        } else {
            EXPECT_FALSE(contains(report, "output_parts")) << report;
        }
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(m_scratch / folder))
            files += entry.exists();
        EXPECT_EQ(files, c.pages.size());
    }
}

// A part's name that is taken gets the next free numbered one, as the one PDF's would; with -w
// it is replaced. A range past the end fails the document with nothing placed. Split and
// encryption together encrypt each part.
TEST_F(FinalChangesTest, APartsNameThatIsTakenIsNumberedOrReplaced) {
    write_file(m_scratch / "three-pages_2.pdf", "taken");
    const std::vector<std::string> split = {"-f",        "PDF",          "--split",
                                            "intervals", "--split-span", "2"};
    const RunResult numbered = convert(split);
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    EXPECT_EQ(pages_of(m_scratch / "three-pages_1.pdf"), 2);
    EXPECT_EQ(read_file(m_scratch / "three-pages_2.pdf"), "taken");
    EXPECT_EQ(pages_of(m_scratch / "three-pages_2_0001.pdf"), 1);

    std::vector<std::string> replacing = split;
    replacing.push_back("-w");
    ASSERT_EQ(convert(replacing).status, 0);
    EXPECT_EQ(pages_of(m_scratch / "three-pages_2.pdf"), 1);
    EXPECT_FALSE(fs::exists(m_scratch / "three-pages_2_0002.pdf"));

    const RunResult past =
        convert({"-f", "PDF", "-p", "past", "--split", "pages", "--split-span", "2,7"});
    EXPECT_EQ(past.status, 10);
    EXPECT_TRUE(contains(past.err, "'three-pages.fodt' cannot be split as asked")) << past.err;
    EXPECT_TRUE(!fs::exists(m_scratch / "past") || fs::is_empty(m_scratch / "past"));

    const RunResult both = convert({"-f", "PDF", "-p", "both", "--split", "intervals",
                                    "--split-span", "2", "--open-password-file", key("open.txt")});
    ASSERT_EQ(both.status, 0) << both.err;
    for (const char* name : {"three-pages_1.pdf", "three-pages_2.pdf"}) {
        const RunResult facts = encryption(m_scratch / "both" / name, kOpenSecret);
        EXPECT_TRUE(contains(facts.out, "R = 6")) << name << facts.out << facts.err;
    }
}

}  // namespace
}  // namespace pravel::test
