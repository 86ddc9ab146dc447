// What the program hands to the office, and how it judges the office's run, shown with stand-in
// `soffice` scripts (the real office cannot show its argv, a chosen exit code or a bad start).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// Records its arguments, environment and payload, then writes a stand-in PDF where the payload
// asks for it (unless STANDIN_NO_PDF is set) and exits with STANDIN_EXIT.
const char* kRecordingOffice = R"SH(
dir=$(dirname "$0")/..
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/args"
env > "$dir/env"
cp "$ZELVAR_LIBREOFFICE_PAYLOAD" "$dir/payload.json"
pdf=$(sed -n 's/^    "output_pdf": "\(.*\)",$/\1/p' "$ZELVAR_LIBREOFFICE_PAYLOAD")
[ -n "$STANDIN_NO_PDF" ] || printf '%%PDF-1.4 stand-in\n%%%%EOF\n' > "$pdf"
exit "${STANDIN_EXIT:-0}"
)SH";

class OfficeContractTest : public testing::Test {
  protected:
    void SetUp() override {
        write_script(m_scratch / "bin" / "soffice", kRecordingOffice);
        write_file(m_scratch / "doc.fodt", "not opened by the stand-in");
        m_options.cwd = m_scratch.path();
        m_options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
        m_options.env["ZELVAR_LIBREOFFICE_PAYLOAD"] = "/from/the/caller";
        m_options.env["PRAVEL_TEST_MARKER"] = "inherited";
    }

    ScratchDir m_scratch;
    RunOptions m_options;
};

TEST_F(OfficeContractTest, ArgumentsEnvironmentAndPayload) {
    const fs::path sandbox = m_scratch / "sb";
    const RunResult r =
        pravel({"doc.fodt", "--no-verify", "--sandbox", sandbox.string(), "-C", "x=1"}, m_options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(m_scratch / "args"),
              "--headless\n"
              "-env:UserInstallation=file://" +
                  sandbox.string() +
                  "\n"
                  "vnd.sun.star.script:loConvert.py$LoConvert?language=Python&location=user\n");

    const std::vector<std::string> env = lines_of(read_file(m_scratch / "env"));
    const auto has = [&](const std::string& entry) {
        return std::find(env.begin(), env.end(), entry) != env.end();
    };
    EXPECT_TRUE(has("PRAVEL_TEST_MARKER=inherited"));
    const auto payload_var = std::find_if(env.begin(), env.end(), [](const std::string& e) {
        return e.rfind("ZELVAR_LIBREOFFICE_PAYLOAD=", 0) == 0;
    });
    ASSERT_NE(payload_var, env.end());
    const std::string payload_path = payload_var->substr(payload_var->find('=') + 1);
    EXPECT_EQ(fs::path(payload_path).parent_path(), sandbox);
    EXPECT_EQ(fs::path(payload_path).filename().string().rfind("payload.", 0), 0u);
    EXPECT_FALSE(fs::exists(payload_path));  // removed after the document's turn
    // The office's own temporary files go into a folder of the run inside the sandbox.
    const auto tmpdir_var = std::find_if(
        env.begin(), env.end(), [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; });
    ASSERT_NE(tmpdir_var, env.end());
    const fs::path office_tmp = tmpdir_var->substr(tmpdir_var->find('=') + 1);
    EXPECT_EQ(office_tmp.parent_path(), sandbox);
    EXPECT_EQ(office_tmp.filename().string().rfind("tmp.", 0), 0u);
    EXPECT_FALSE(fs::exists(office_tmp));  // removed after the run

    const std::string pdf = fs::path(payload_path).replace_extension(".pdf").string();
    EXPECT_EQ(read_file(m_scratch / "payload.json"),
              "{\n"
              "    \"input_doc\": \"doc.fodt\",\n"
              "    \"output_pdf\": \"" +
                  pdf +
                  "\",\n"
                  "    \"trace_enabled\": false,\n"
                  "    \"export_filter\": {\n"
                  "        \"pdf_variant\": true,\n"
                  "        \"optimize_for_print\": false,\n"
                  "        \"use_bookmarks\": false,\n"
                  "        \"page_range\": \"\",\n"
                  "        \"use_pagedef_for_ODS\": true,\n"
                  "        \"unused_dummy\": true\n"
                  "    },\n"
                  "    \"custom_params\": [\n"
                  "        \"x=1\",\n"
                  "        \"unused_dummy\"\n"
                  "    ]\n"
                  "}\n");
    EXPECT_EQ(read_file(m_scratch / "doc.pdf"), "%PDF-1.4 stand-in\n%%EOF\n");
    EXPECT_EQ(r.err,
              "Pravel [parse] adding input file doc.fodt\n"
              "Pravel [parse] using --sandbox '" +
                  sandbox.string() +
                  "'\n"
                  "Pravel [exec_cli] child exited with code 0\n"
                  "Pravel [convert] doc.fodt -> doc.pdf\n");
}

TEST_F(OfficeContractTest, OfficeExitStatusDoesNotDecide) {
    // A failing office that left its PDF counts as converted...
    m_options.env["STANDIN_EXIT"] = "3";
    RunResult r = pravel({"doc.fodt", "--no-verify"}, m_options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_scratch / "doc.pdf"));
    EXPECT_NE(r.err.find("Pravel [exec_cli] child exited with code 3\n"), std::string::npos);

    // ...and a succeeding one that left none does not.
    m_options.env["STANDIN_EXIT"] = "0";
    m_options.env["STANDIN_NO_PDF"] = "1";
    r = pravel({"doc.fodt", "--no-verify"}, m_options);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(lines_of(r.err).back().rfind("Pravel [convert] macro did not create temporary /", 0),
              0u)
        << r.err;
    EXPECT_FALSE(fs::exists(m_scratch / "doc_0001.pdf"));
}

TEST_F(OfficeContractTest, NameTakenByADanglingLinkIsNeverReplaced) {
    // The name tests free (the link leads nowhere) but cannot be claimed: the next one is used.
    fs::create_symlink(m_scratch / "nowhere", m_scratch / "doc.pdf");
    const RunResult r = pravel({"doc.fodt", "--no-verify"}, m_options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(m_scratch / "doc.pdf"));
    EXPECT_FALSE(fs::exists(m_scratch / "nowhere"));
    EXPECT_EQ(read_file(m_scratch / "doc_0001.pdf"), "%PDF-1.4 stand-in\n%%EOF\n");
}

TEST_F(OfficeContractTest, UnusableTemporaryDirectoryEndsWith30BeforeAnyConversion) {
    m_options.env["TMPDIR"] = (m_scratch / "no-such-dir").string();
    const RunResult r = pravel({"doc.fodt"}, m_options);
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.out, banner_line());  // no usage screen
    // One line naming the folder and the variable that set it.
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "Pravel [parse] adding input file doc.fodt");
    EXPECT_EQ(
        lines[1].rfind("Pravel [common] the temporary folder '" +
                           (m_scratch / "no-such-dir").string() + "' (TMPDIR) cannot be used: ",
                       0),
        0u)
        << r.err;
    EXPECT_FALSE(fs::exists(m_scratch / "args"));
}

TEST_F(OfficeContractTest, OfficeThatCannotStartEndsWith30) {
    // Found on PATH (an executable file), but execve fails on its interpreter.
    write_file(m_scratch / "bin" / "soffice", "#!/nonexistent/interpreter\n");
    const RunResult r = pravel({"doc.fodt"}, m_options);
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(lines_of(r.err).back(), "execve failed: No such file or directory");
    EXPECT_FALSE(fs::exists(m_scratch / "doc.pdf"));
}

}  // namespace
}  // namespace pravel::test
