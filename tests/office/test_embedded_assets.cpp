// The embedded texts must be exactly the files in src/office/assets, and the export defaults
// must hold what the office is to be preset with.

#include <gtest/gtest.h>

#include <filesystem>

#include "office/assets/embedded_assets.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

// Taken from the source tree when the test runs, so the files must still be there beside the built
// program.
const fs::path kAssets = fs::path(PRAVEL_SOURCE_DIR) / "src" / "office" / "assets";

TEST(EmbeddedAssetsTest, BytesAndLengthsMatchTheFiles) {
    // The explicit size makes the comparison cover every byte; without it the string would end at
    // the first zero byte or run on past an array that has none. An asset edited without renewing
    // its embedded array fails here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kConvertMacro), kConvertMacroSize),
              test::read_file(kAssets / "loConvert.py"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kExportDefaults), kExportDefaultsSize),
              test::read_file(kAssets / "registrymodifications.xcu"));
}

// Reads the file, not the embedded array; the test above ties the two together. The order counts
// as well as the values, and the product item has to follow directly after the export item.
TEST(EmbeddedAssetsTest, ProfileDefaultsHoldTheSettingsInOrder) {
    // Parsed by a real XML parser (the office's Python), so a malformed file fails here.
    const char* script = R"(
import sys, xml.etree.ElementTree as ET
OOR = '{http://openoffice.org/2001/registry}'
root = ET.parse(sys.argv[1]).getroot()
items = root.findall('item')
export = [i for i in items if i.get(OOR + 'path') == '/org.openoffice.Office.Common/Filter/PDF/Export']
assert len(export) == 1, 'one PDF export item'
for prop in export[0].findall('prop'):
    print(prop.get(OOR + 'name'), prop.get(OOR + 'op'), prop.find('value').text)
product = [i for i in items if i.get(OOR + 'path') == '/org.openoffice.Setup/Product']
assert len(product) == 1 and items.index(product[0]) == items.index(export[0]) + 1
for prop in product[0].findall('prop'):
    print(prop.get(OOR + 'name'), prop.get(OOR + 'op'), prop.find('value').text)
)";
    // The path of the file arrives in the script as sys.argv[1], since with -c the first element
    // is the option itself.
    const test::RunResult r = test::run(
        {"/usr/bin/python3", "-c", script, (kAssets / "registrymodifications.xcu").string()});
    // A failed assert, malformed XML or a prop without a value ends the script with a non-zero
    // status, and its traceback is shown from r.err. Comparing the output would say little after
    // that.
    ASSERT_EQ(r.status, 0) << r.err;
    // Each line is name, operation and value, so "Quality fuse 90" is the prop Quality with op
    // fuse and the value 90. As the whole text is compared, a setting that is added, dropped,
    // moved or changed fails, and a deliberate change in the file has to be made here too. The
    // product line is last because the script prints that item after the export item.
    EXPECT_EQ(r.out,
              "SelectPdfVersion fuse 0\n"
              "IsSkipEmptyPages fuse true\n"
              "OpenInFullScreenMode fuse false\n"
              "UseLosslessCompression fuse false\n"
              "Quality fuse 90\n"
              "ReduceImageResolution fuse false\n"
              "MaxImageResolution fuse 300\n"
              "ExportBookmarks fuse true\n"
              "DisplayPDFDocumentTitle fuse false\n"
              "InitialView fuse 0\n"
              "Magnification fuse 1\n"
              "CenterWindow fuse false\n"
              "ResizeWindowToInitialPage fuse false\n"
              "HideViewerMenubar fuse false\n"
              "HideViewerToolbar fuse false\n"
              "HideViewerWindowControls fuse false\n"
              "OpenBookmarkLevels fuse -1\n"
              "InitialPage fuse 1\n"
              "PageLayout fuse 1\n"
              "ExportBookmarksToPDFDestination fuse false\n"
              "ConvertOOoTargetToPDFTarget fuse false\n"
              "ExportLinksRelativeFsys fuse false\n"
              "PDFViewSelection fuse 0\n"
              "Printing fuse 2\n"
              "Changes fuse 4\n"
              "EnableCopyingOfContent fuse true\n"
              "EnableTextAccessForAccessibilityTools fuse true\n"
              "UseTaggedPDF fuse true\n"
              "ExportNotes fuse false\n"
              "ExportNotesPages fuse false\n"
              "UseTransitionEffects fuse false\n"
              "ExportFormFields fuse true\n"
              "FormsType fuse 1\n"
              "FirstPageOnLeft fuse true\n"
              "RestrictPermissions fuse false\n"
              "EncryptFile fuse false\n"
              // Marks the profile as set up by a newer office, so no start runs the self-test.
              "ooSetupLastVersion fuse 9999.0\n");
}

// Parsing checks the syntax only. The macro is neither imported nor run, so modules that it can
// load only inside the office are not needed here.
TEST(EmbeddedAssetsTest, MacroCompiles) {
    const test::RunResult r =
        test::run({"/usr/bin/python3", "-c", "import ast,sys; ast.parse(open(sys.argv[1]).read())",
                   (kAssets / "loConvert.py").string()});
    // A syntax error makes ast.parse raise, which gives a non-zero status and puts the offending
    // place into r.err.
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace pravel
