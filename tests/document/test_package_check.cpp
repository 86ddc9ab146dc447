#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/package_check.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

const std::string kZipEntry("PK\x03\x04rest", 8);
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
const std::string kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12);

struct Case {
    std::string name;
    std::string bytes;
    std::string defect;  // in the line's brackets; empty: the file passes
};

TEST(PackageCheckTest, RefusesWhatCannotBeThePromisedFormat) {
    const std::vector<Case> cases = {
        {"empty.docx", "", "Word document (empty)"},
        {"EMPTY.DOCX", "", "Word document (empty)"},
        {"text.odt", "This is not a zip file!", "OpenDocument text document (not a ZIP package)"},
        {"nothing.xlsx", kEmptyZip, "Excel workbook (an empty ZIP package)"},
        {"short.pptx", "PK", "PowerPoint presentation (not a ZIP package)"},
        {"empty.doc", "", "Word document (empty)"},
        {"package.odg", kZipEntry, ""},
        {"encrypted.docx", kCompoundFile, ""},
        // The office reads RTF or HTML saved as .doc; only its import can tell.
        {"rtf.doc", "{\\rtf1 text}", ""},
        {"flat.fodt", "<?xml version=\"1.0\"?>", ""},
        {"empty.txt", "", ""},
    };
    const ScratchDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch / c.name;
        write_file(path, c.bytes);
        EXPECT_EQ(package_form_refusal(path.string()),
                  c.defect.empty() ? ""
                                   : "Pravel [convert] '" + path.string() + "' is not a valid " +
                                         c.defect + "\n");
    }
    EXPECT_EQ(promised_format("x.PPT"), "PowerPoint presentation");
    EXPECT_EQ(promised_format("x.csv"), "");
}

}  // namespace
}  // namespace pravel
