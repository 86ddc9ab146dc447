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
}

const std::string kFlatText =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- saved elsewhere -->\n<office:document "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
    "    office:mimetype=\"application/vnd.oasis.opendocument.text\">\n</office:document>\n";

// A file is read by what its bytes are when the office reads that form: a flat OpenDocument
// under any packaged name, delimited text under a spreadsheet's; garbage stays refused.
TEST(PackageCheckTest, ReadsFlatDocumentsAndDelimitedSheetsByTheirContent) {
    struct ContentCase {
        std::string name;
        std::string bytes;
        std::string extension;  // content_extension
        bool refused;           // package_form_refusal gives a line
    };
    const std::vector<ContentCase> cases = {
        {"flat.odt", kFlatText, ".fodt", false},
        {"flat.docx", kFlatText, ".fodt", false},
        {"sheet.ods",
         "<?xml version=\"1.0\"?><office:document office:mimetype="
         "'application/vnd.oasis.opendocument.spreadsheet'>",
         ".fods", false},
        {"slides.odp",
         "<office:document office:mimetype=\"application/vnd.oasis.opendocument.presentation\">",
         ".fodp", false},
        {"drawing.odg",
         "<office:document "
         "office:mimetype=\"application/vnd.oasis.opendocument.graphics-template\">",
         ".fodg", false},
        // Written on one line longer than the part of the file looked at.
        {"long-line.odt",
         kFlatText.substr(0, kFlatText.size() - 20) + std::string(2 << 20, ' ') +
             "</office:document>",
         ".fodt", false},
        // No office:mimetype: the kind the name promises.
        {"bare.xlsx", "<office:document>\n</office:document>", ".fods", false},
        // Another root is no flat OpenDocument.
        {"content.odt", "<?xml version=\"1.0\"?><office:document-content>", "", true},
        {"html.odt", "<html><body>,</body></html>", "", true},
        {"comma.xls", "name,amount\nrent,700\nfood,\"1,200\"\n", ".csv", false},
        {"semicolon.xlsx", "Name;Betrag\r\nMiete;700\r\n", ".csv", false},
        {"tab.ods", "a\tb\tc\n1\t2\t3\n", ".csv", false},
        {"latin1.xls", "caf\xe9;1\nth\xe9;2\n", ".csv", false},
        // One line, counts that differ, binary bytes, markup: no delimited text.
        {"one-line.xlsx", "a,b,c\n", "", true},
        {"uneven.xlsx", "a,b,c\n1,2\n", "", true},
        {"nul.xlsx", std::string("a,b\n1,\0\n", 9), "", true},
        {"table.xls", "<table>\n<tr><td>a,b</td></tr>\n<tr><td>1,2</td></tr>\n", "", false},
        {"prose.xls", "just some words, and more\nwithout a separator\n", "", false},
        // Only a spreadsheet's name takes delimited text.
        {"comma.docx", "a,b\n1,2\n", "", true},
        {"zip.xlsx", kZipEntry, "", false},
        {"plain.csv", "a,b\n1,2\n", "", false},
    };
    const ScratchDir scratch;
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch / c.name;
        write_file(path, c.bytes);
        EXPECT_EQ(content_extension(path.string()), c.extension);
        EXPECT_EQ(package_form_refusal(path.string()).empty(), !c.refused);
    }
    EXPECT_EQ(promised_format("x.csv"), "");
}

}  // namespace
}  // namespace pravel
