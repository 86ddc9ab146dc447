/*
 * Checks how a file name sent by a client is reduced to a stem and an extension fit for storing,
 * and how a name is written into a download's Content-Disposition header. The functions are called
 * directly on strings, so no file is touched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/upload_names.h"

namespace pravel {
namespace {

TEST(UploadNames, ClientNamesNeverBecomePaths) {
    struct Case {
        std::string client;
        std::string stem;
        std::string extension;
    };
    // Folders are dropped for both kinds of slash, and a name with nothing left becomes
    // "document". An ending that is refused as an extension, such as one with a dash or 17
    // letters, stays in the stem, so no part of the name is lost.
    const std::vector<Case> cases = {
        {"a.docx", "a", ".docx"},
        {"../../x.docx", "x", ".docx"},
        {"..\\..\\windows\\x.DOCX", "x", ".DOCX"},
        {"/etc/passwd", "passwd", ""},
        {"..", "document", ""},
        {".", "document", ""},
        {"...docx", "document", ".docx"},
        {"", "document", ""},
        {"dir/", "document", ""},
        {".hidden.odt", "hidden", ".odt"},
        {"report.final.v2.xlsx", "report.final.v2", ".xlsx"},
        {"a:b*c?d\"e<f>g|h.txt", "a_b_c_d_e_f_g_h", ".txt"},
        {std::string("new\nline\t.csv"), "new_line_", ".csv"},
        {"Bericht Übersicht.odt", "Bericht Übersicht", ".odt"},
        {"name.tar.gz", "name.tar", ".gz"},
        {"strange.ext-with-dash", "strange.ext-with-dash", ""},
        {"long." + std::string(17, 'x'), "long." + std::string(17, 'x'), ""},
        {"trailing. .odt", "trailing", ".odt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_stem(c.client), c.stem) << c.client;
        EXPECT_EQ(safe_extension(c.client), c.extension) << c.client;
    }
}

TEST(UploadNames, LongStemsAreCutOnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "é";  // two bytes each
    const std::string stem = safe_stem(name + ".odt");
    EXPECT_LE(stem.size(), 120u);
    // The 200 bytes of é must be cut to 120 at most; an odd size would mean that half a character
    // was left.
    EXPECT_EQ(stem.size() % 2, 0u);
    EXPECT_EQ(safe_extension(name + ".odt"), ".odt");
}

TEST(UploadNames, AttachmentDispositionHasAnAsciiFallbackAndTheUtf8Name) {
    EXPECT_EQ(attachment_disposition("a.pdf"),
              "attachment; filename=\"a.pdf\"; filename*=UTF-8''a.pdf");
    // Ü is two bytes in UTF-8, hence two underscores in the fallback and two escapes, %C3%9C, in
    // the encoded name.
    EXPECT_EQ(attachment_disposition("Ü b.pdf"),
              "attachment; filename=\"__ b.pdf\"; filename*=UTF-8''%C3%9C%20b.pdf");
    EXPECT_EQ(attachment_disposition("50%.pdf"),
              "attachment; filename=\"50_.pdf\"; filename*=UTF-8''50%25.pdf");
}

}  // namespace
}  // namespace pravel
