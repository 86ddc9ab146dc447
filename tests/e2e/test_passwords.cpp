// --password-file: encrypted documents of every kind the office opens with a password, the real
// office tried with the passwords in order; the password file's own checks; and, with a stand-in
// office, where the passwords travel (never on the command line, in the environment or in the
// payload) and that their carrier goes with the run, also after an interrupt.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// A password no path, tag or trace line holds by chance.
constexpr const char* kSecret = "Zq7-pw-Xw4";
constexpr const char* kWord = "Pravelword";  // what the generated documents say

// Permissions are set after the write and replace the old bits, so the umask cannot alter the mode
// a test asks for. The default 0600 is the owner-only mode the program accepts; tests of a refusal
// pass a wider one.
void write_password_file(const fs::path& path, const std::string& content, mode_t mode = 0600) {
    write_file(path, content);
    fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

// Every file below `dir` whose bytes hold `text`.
std::vector<std::string> files_holding(const fs::path& dir, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    // The overloads that take an error code end the walk instead of throwing, so a folder that
    // does not exist gives an empty list.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && read_file(it->path()).find(text) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// Finds carriers by name, so the prefix has to stay the one the program uses, or the checks for an
// empty list would prove nothing.
std::vector<std::string> carriers_in(const fs::path& dir) {
    return entries_starting_with(dir, "pravel-passwords-");
}

class PasswordTest : public EndToEndTest {
  protected:
    // The documents tests/e2e/encrypted_documents.py makes with kSecret, in the scratch
    // directory: their names.
    std::vector<std::string> make_encrypted_documents() {
        // The script works in a folder of its own and prints one file name per line. The files
        // then move up beside the other test documents, so tests can pass the bare names as
        // arguments.
        const fs::path folder = m_scratch / "made";
        fs::create_directories(folder);
        const RunResult made = run(
            {"/usr/bin/python3", (kSourceDir / "tests" / "e2e" / "encrypted_documents.py").string(),
             folder.string(), kSecret});
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After
        // a failure it still returns a list, so callers check its size themselves.
        EXPECT_EQ(made.status, 0) << made.err;
        std::vector<std::string> names = lines_of(made.out);
        for (const std::string& name : names) fs::rename(folder / name, m_scratch / name);
        fs::remove_all(folder);
        return names;
    }
};

// The password list mixes a CRLF ending, an empty line and a last line without a newline. "pravel"
// is that last line, so the two password-pravel documents open only if the list is read to its
// very end.
TEST_F(PasswordTest, EachKindOpensWithTheFirstPasswordThatFitsAndThePdfIsNotEncrypted) {
    std::vector<std::string> documents = make_encrypted_documents();
    ASSERT_EQ(documents.size(), 5u);  // .odt .doc .ods .xls .odp
    // The fixtures' password is "pravel", the corpus documents' "tika".
    for (const std::string name : {"password-pravel.doc", "password-pravel.xls"}) {
        copy_fixture(name);
        documents.push_back(name);
    }
    for (const std::string name : {"bad-encrypted-password-tika.docx",
                                   "bad-encrypted-password-tika.xlsx", "bad-encrypted.odt"}) {
        fs::copy_file(kCorpus / name, m_scratch / name);
        documents.push_back(name);
    }
    // Wrong ones first: each document is tried with several before the one that fits.
    write_password_file(m_scratch / "pw.txt",
                        std::string("wrong\r\n\nnot this either\n") + kSecret + "\ntika\npravel");
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "3"}}) {
        // Clears the PDFs of the previous mode. Otherwise the names would be taken, new files
        // would get numbered names, and the checks below would look at old output.
        fs::remove_all(m_scratch / "out");
        std::vector<std::string> args = documents;
        args.insert(args.end(), {"--password-file", "pw.txt", "--keep-going", "-p", "out"});
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = pravel(args, scratch_options());
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& name : documents) {
            // The two tika documents share a stem: the second gets a numbered name.
            const std::string stem = fs::path(name).stem().string();
            fs::path pdf = m_scratch / "out" / (stem + ".pdf");
            // Both files have the stem bad-encrypted-password-tika. The .docx comes first in the
            // arguments and keeps the plain name, so the .xlsx becomes
            // bad-encrypted-password-tika_0001.pdf, with --jobs 3 as well.
            if (name == "bad-encrypted-password-tika.xlsx") {
                pdf = m_scratch / "out" / (stem + "_0001.pdf");
            }
            ASSERT_TRUE(fs::exists(pdf)) << name << "\n" << r.err;
            EXPECT_EQ(pdf_info(pdf, "Encrypted"), "no") << name;
            // rfind with position 0 matches only at the start of the name, so "bad-encrypted.odt"
            // is left out: its text is not the generated one.
            if (name.rfind("encrypted.", 0) == 0) {
                EXPECT_NE(pdf_text(pdf).find(kWord), std::string::npos) << name;
            }
        }
        EXPECT_TRUE(carriers_in(m_tmp).empty());
    }
}

// With --keep-going the run converts what it can and still ends with 10, because two of its three
// documents fail.
TEST_F(PasswordTest, NoPasswordThatFitsFailsTheDocumentWithItsLine) {
    copy_fixture("password-pravel.doc");
    fs::copy_file(kCorpus / "bad-encrypted.odt", m_scratch / "bad-encrypted.odt");
    // Holds only the documents expected to fail. three-pages.fodt is added to the arguments
    // separately, so the loop over the error lines does not ask for one about it.
    std::vector<std::string> documents = {"password-pravel.doc", "bad-encrypted.odt"};
    copy_fixture("three-pages.fodt");  // not encrypted: the passwords change nothing for it
    write_password_file(m_scratch / "pw.txt", "wrong\nalso wrong\n");
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        fs::remove_all(m_scratch / "out");
        std::vector<std::string> args = documents;
        args.insert(args.end(),
                    {"three-pages.fodt", "--password-file", "pw.txt", "--keep-going", "-p", "out"});
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = pravel(args, scratch_options());
        EXPECT_EQ(r.status, 10) << r.err;
        for (const std::string& name : documents) {
            // Exactly one line per document is expected, although two passwords are tried on it:
            // the failure is reported once, not once per attempt.
            EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] '" + name +
                                                     "' is password-protected and none of the "
                                                     "given passwords opens it")
                          .size(),
                      1u)
                << r.err;
        }
        EXPECT_TRUE(fs::exists(m_scratch / "out" / "three-pages.pdf")) << r.err;
        EXPECT_TRUE(carriers_in(m_tmp).empty());
    }
}

TEST_F(PasswordTest, APasswordFileOthersMayReadOrThatIsNoFileEndsTheRunBeforeAnyOffice) {
    copy_fixture("password-pravel.doc");
    // The three modes set the group bit alone (0640), the others bit alone (0604) and both (0644),
    // so a check that tested just one of the bits would fail a case.
    write_password_file(m_scratch / "group.txt", "pravel\n", 0640);
    write_password_file(m_scratch / "others.txt", "pravel\n", 0604);
    write_password_file(m_scratch / "both.txt", "pravel\n", 0644);
    fs::create_directories(m_scratch / "folder");
    struct Case {
        std::string file;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"group.txt",
         "Pravel [convert] the password file 'group.txt' can be read by group or others (mode "
         "0640); allow its owner only: chmod 600 'group.txt'"},
        {"others.txt",
         "Pravel [convert] the password file 'others.txt' can be read by group or "
         "others (mode 0604); allow its owner only: chmod 600 'others.txt'"},
        {"both.txt",
         "Pravel [convert] the password file 'both.txt' can be read by group or "
         "others (mode 0644); allow its owner only: chmod 600 'both.txt'"},
        {"missing.txt",
         "Pravel [convert] the password file 'missing.txt' cannot be read (No such file or "
         "directory)"},
        {"folder", "Pravel [convert] the password file 'folder' is not a regular file"},
    };
    for (const Case& c : cases) {
        const RunResult r =
            pravel({"password-pravel.doc", "--password-file", c.file}, scratch_options());
        EXPECT_EQ(r.status, 10) << c.file << "\n" << r.err;
        // Compares the whole error output, so any further line, such as one about a started office
        // or a conversion, fails the case too.
        EXPECT_EQ(r.err, "Pravel [parse] adding input file password-pravel.doc\n" + c.line + "\n")
            << c.file;
        EXPECT_FALSE(fs::exists(m_scratch / "password-pravel.pdf"));
    }
    // Here the option is the last argument and has no value, which must end with 10 as well.
    const RunResult none = pravel({"password-pravel.doc", "--password-file"}, scratch_options());
    EXPECT_EQ(none.status, 10) << none.err;
}

TEST_F(PasswordTest, TheTraceAndTheFilesLeftShowNoPassword) {
    const std::vector<std::string> documents = make_encrypted_documents();
    ASSERT_FALSE(documents.empty());
    write_password_file(m_scratch / "pw.txt", std::string(kSecret) + "\n");
    const fs::path sandbox = m_scratch / "sb";  // kept after the run, to be searched
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        // -w lets the second mode write the same PDF name again, and --trace produces the output
        // in which the password could show.
        std::vector<std::string> args = {
            documents.front(), "--password-file", "pw.txt", "--trace", "-w",
            "--sandbox",       sandbox.string()};
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = pravel(args, scratch_options());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find(kSecret), std::string::npos);
        // These two positive checks give the searches above their meaning: the trace did print the
        // password entry, masked, and the password was really tried. Without them an empty trace
        // would pass.
        EXPECT_NE(r.err.find("'password_file': '***'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("loConvert.py     ConvertDocument trying password 1 of 1"),
                  std::string::npos)
            << r.err;
        // Nothing the run left, in the sandbox or the temporary folder, holds the password.
        EXPECT_EQ(files_holding(sandbox, kSecret), std::vector<std::string>{});
        EXPECT_EQ(files_holding(m_tmp, kSecret), std::vector<std::string>{});
    }
}

// Records what the office was given, and the password carrier the payload names: its modes and
// its contents; waits for a signal when STANDIN_WAIT is set.
const char* kRecordingOffice = R"SH(
# The start that prepares a profile has no payload: nothing to record.
[ -f "${ZELVAR_LIBREOFFICE_PAYLOAD:-}" ] || exit 0
dir=$(dirname "$0")/..
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/args"
env > "$dir/env"
cp "$ZELVAR_LIBREOFFICE_PAYLOAD" "$dir/payload.json"
carrier=$(sed -n 's/^    "password_file": "\(.*\)",$/\1/p' "$ZELVAR_LIBREOFFICE_PAYLOAD")
printf '%s\n' "$carrier" > "$dir/carrier"
stat -c %a "$carrier" > "$dir/carrier-mode"
stat -c %a "$(dirname "$carrier")" > "$dir/carrier-folder-mode"
cp "$carrier" "$dir/carrier-contents"
if [ -n "$STANDIN_WAIT" ]; then echo "stand-in waits" >&2; exec sleep 600; fi
pdf=$(sed -n 's/^    "output_pdf": "\(.*\)",$/\1/p' "$ZELVAR_LIBREOFFICE_PAYLOAD")
printf '%%PDF-1.4 stand-in\n%%%%EOF\n' > "$pdf"
)SH";

class PasswordCarrierTest : public EndToEndTest {
  protected:
    void SetUp() override {
        // The script records into the parent of its own folder, so placing it in bin/ puts args,
        // env and the carrier's details directly in the scratch directory.
        write_script(m_scratch / "bin" / "soffice", kRecordingOffice);
        write_file(m_scratch / "doc.fodt", "not opened by the stand-in");
        // A password with the characters JSON must escape, and one beyond ASCII.
        write_password_file(m_scratch / "pw.txt",
                            std::string(kSecret) + "\nquote\" back\\slash\ttab\nGrüße\n");
        // The assignment replaces the whole options object, so it must come before PATH is set.
        m_options = scratch_options();
        m_options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
    }

    RunOptions m_options;
};

TEST_F(PasswordCarrierTest, OnlyAFileOnlyItsOwnerReadsCarriesThePasswordsAndItGoesWithTheRun) {
    {
        const RunResult r =
            pravel({"doc.fodt", "--no-verify", "--password-file", "pw.txt"}, m_options);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string recorded : {"args", "env", "payload.json"}) {
            EXPECT_EQ(read_file(m_scratch / recorded).find(kSecret), std::string::npos) << recorded;
        }
        // The modes were recorded during the run, since the carrier is gone by now.
        EXPECT_EQ(read_file(m_scratch / "carrier-mode"), "600\n");
        EXPECT_EQ(read_file(m_scratch / "carrier-folder-mode"), "700\n");
        EXPECT_EQ(read_file(m_scratch / "carrier-contents"),
                  std::string("[\"") + kSecret + "\", \"quote\\\" back\\\\slash\\u0009tab\", " +
                      "\"Grüße\"]\n");
        const fs::path carrier = lines_of(read_file(m_scratch / "carrier")).at(0);
        // The carrier lies in a folder of its own directly below the temporary folder, so its
        // parent's parent is m_tmp, and removing that one folder removes the carrier with it.
        EXPECT_EQ(carrier.parent_path().parent_path(), m_tmp);
        EXPECT_FALSE(fs::exists(carrier.parent_path()));
    }
}

TEST_F(PasswordCarrierTest, AnInterruptRemovesTheCarrier) {
    m_options.env["STANDIN_WAIT"] = "1";
    Started run({kPravel.string(), "doc.fodt", "--password-file", "pw.txt"}, m_options);
    // The script prints this text after it has recorded the carrier, so the path can be read
    // without a race and the signal arrives while the carrier exists.
    ASSERT_TRUE(run.wait_for_error_text("stand-in waits"));
    const fs::path carrier = lines_of(read_file(m_scratch / "carrier")).at(0);
    EXPECT_TRUE(fs::exists(carrier));
    // The negative pid signals the whole process group, as Ctrl-C in a terminal does. This needs
    // the started program to lead its own group.
    ASSERT_EQ(kill(-run.pid(), SIGINT), 0);
    const RunResult r = run.finish();
    // SIGINT is 2, so the expected status is 130, the shell convention for a program ended by that
    // signal.
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_FALSE(fs::exists(carrier.parent_path()));
    EXPECT_TRUE(carriers_in(m_tmp).empty());
}

}  // namespace
}  // namespace pravel::test
