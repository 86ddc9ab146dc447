#include <gtest/gtest.h>

#include "pdf/edited_pdf.h"
#include "pdf/office_pdfs.h"
#include "pdf/pdf_encryption.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::office_pdf;
using test::read_file;
using test::ScratchDir;
using test::tool_output;

struct EncryptCase {
    const char* name;
    const char* level;
    const char* user;
    const char* owner;
    const char* permissions;  // nullptr: the default, all granted
    bool print, copy, modify, annotate, fill, assemble;
};

void PrintTo(const EncryptCase& c, std::ostream* out) { *out << c.name; }

class Encrypt : public testing::TestWithParam<EncryptCase> {};

// qpdf's own account of the file (--show-encryption, as a user checks it) and its facts agree
// with what was asked; the passwords are nowhere in the file's bytes; the accessibility
// permission stays granted (PDF/UA needs it).
TEST_P(Encrypt, QpdfReportsAes256AndThePermissionsAsked) {
    const EncryptCase& c = GetParam();
    ScratchDir scratch;
    Encryption encryption;
    encryption.user_password = c.user;
    encryption.owner_password = c.owner;
    if (c.permissions != nullptr) {
        ASSERT_EQ(grant_only(encryption, c.permissions), "");
    }
    ASSERT_EQ(encryption_problem(encryption), "");
    const fs::path target = scratch / "out.pdf";
    {
        EditedPdf pdf(office_pdf(c.level));
        pdf.write(target, encryption);
    }
    const std::string open_with = *c.user != '\0' ? c.user : "";
    const EncryptionFacts facts = encryption_facts(target, open_with);
    EXPECT_TRUE(facts.encrypted);
    EXPECT_EQ(facts.revision, 6);
    EXPECT_TRUE(facts.aes256);
    EXPECT_EQ(facts.user_password_needed, *c.user != '\0');
    EXPECT_EQ(facts.print, c.print);
    EXPECT_EQ(facts.copy, c.copy);
    EXPECT_EQ(facts.modify, c.modify);
    EXPECT_EQ(facts.annotate, c.annotate);
    EXPECT_EQ(facts.fill, c.fill);
    EXPECT_EQ(facts.assemble, c.assemble);
    EXPECT_TRUE(facts.accessibility);

    const std::string shown =
        tool_output({"qpdf", "--show-encryption", "--password=" + open_with, target.string()});
    EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
    EXPECT_NE(shown.find("stream encryption method: AESv3"), std::string::npos) << shown;
    EXPECT_NE(
        shown.find(std::string("print high resolution: ") + (c.print ? "allowed" : "not allowed")),
        std::string::npos)
        << shown;
    const std::string bytes = read_file(target);
    for (const std::string& password : {std::string(c.user), std::string(c.owner)}) {
        if (!password.empty()) {
            EXPECT_EQ(bytes.find(password), std::string::npos);
        }
    }
    // A user password with restrictions cannot be lifted by an empty owner password.
    if (*c.owner == '\0' && *c.user != '\0') {
        EXPECT_NE(test::run({"qpdf", "--requires-password", "--password=", target.string()}).status,
                  3);
        EXPECT_THROW((void)encryption_facts(target), std::runtime_error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, Encrypt,
    testing::Values(EncryptCase{"UserAndOwnerAllGranted", "PDF", "open-sesame", "master-key",
                                nullptr, true, true, true, true, true, true},
                    EncryptCase{"UserOnlyRestricted", "PDF", "open-sesame", "", "print", true,
                                false, false, false, false, false},
                    EncryptCase{"OwnerOnlyRestrictsNothingUntold", "PDF", "", "master-key", nullptr,
                                true, true, true, true, true, true},
                    EncryptCase{"OwnerOnlyNoPrintNoCopy", "PDF", "", "master-key",
                                "modify,annotate,fill", false, false, true, true, true, false},
                    EncryptCase{"AccessiblePdfKeepsAssistiveAccess", "PDFUA", "", "master-key", "",
                                false, false, false, false, false, false}),
    [](const testing::TestParamInfo<EncryptCase>& info) { return info.param.name; });

TEST(Permissions, AnUnknownOneIsNamedAndNothingChanges) {
    Encryption encryption;
    EXPECT_NE(grant_only(encryption, "print,screenshot").find("'screenshot'"), std::string::npos);
    EXPECT_TRUE(encryption.print && encryption.copy && encryption.assemble);
    EXPECT_EQ(grant_only(encryption, " copy , fill "), "");
    EXPECT_TRUE(encryption.copy && encryption.fill);
    EXPECT_FALSE(encryption.print || encryption.modify || encryption.annotate ||
                 encryption.assemble);
    EXPECT_NE(encryption_problem(Encryption{}), "");
}

}  // namespace
}  // namespace pravel
