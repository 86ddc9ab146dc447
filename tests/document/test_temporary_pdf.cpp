/*
 * Writes one sample after another to a scratch file and checks that is_complete_pdf accepts only a
 * PDF header together with an %%EOF marker near the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "document/temporary_pdf.h"
#include "support/test_support.h"

namespace pravel {
namespace {

TEST(TemporaryPdfTest, OnlyAFinishedPdfCountsAsComplete) {
    // Filler that moves a marker away from the end: the fifth case has 5,001 bytes after its
    // %%EOF, the third only 901.
    const std::string body(5000, 'x');
    const struct {
        const char* description;
        std::string content;
        bool complete;
    } cases[] = {
        {"small finished PDF", "%PDF-1.4\n1 0 obj\nendobj\n%%EOF\n", true},
        {"large PDF, marker near the end", "%PDF-1.7\n" + body + "\n%%EOF\n", true},
        {"marker followed by a little padding",
         "%PDF-1.4\n" + body + "%%EOF\n" + std::string(900, ' '), true},
        {"cut off before the marker", "%PDF-1.4\n" + body, false},
        {"marker only far from the end", "%PDF-1.4\n%%EOF\n" + body, false},
        {"not a PDF", "PK\x03\x04 %%EOF", false},
        {"empty file", "", false},
    };
    test::ScratchDir dir;
    for (const auto& c : cases) {
        test::write_file(dir / "t.pdf", c.content);
        EXPECT_EQ(is_complete_pdf(dir / "t.pdf"), c.complete) << c.description;
    }
    // Nothing was written under this name, so a missing file has to give false and not an
    // exception.
    EXPECT_FALSE(is_complete_pdf(dir / "missing.pdf"));
}

}  // namespace
}  // namespace pravel
