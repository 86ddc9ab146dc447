#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/table_limits.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

TEST(CsvExtentTest, CountsRecordsAndFieldsAsTheImportSplitsThem) {
    struct Case {
        std::string text;
        long rows;
        long columns;
    };
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"a", 1, 1},
        {"a,b\n", 1, 2},
        {"a,b\nc", 2, 2},
        {"a\r\nb\rc\n", 3, 1},
        {"\n\n\n", 3, 1},  // empty lines stay rows
        {"\"x,\ny\",b,c\nd\n", 2, 3},
        {"\"unclosed,\n,\n", 1, 1},
        {"a,b,,,\n", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CsvExtent extent = csv_extent(c.text, ',');
        EXPECT_EQ(extent.rows, c.rows);
        EXPECT_EQ(extent.columns, c.columns);
    }
}

TEST(CsvExtentTest, SeparatorIsTheOneTheMacroHandsTheOffice) {
    EXPECT_EQ(csv_separator("a;b;c\n1;2;3\n", {}), ',');         // ASCII: the office's comma
    EXPECT_EQ(csv_separator("\xC3\xA4;b;c\n1;2;3\n", {}), ';');  // UTF-8: detected
    EXPECT_EQ(csv_separator("\xEF\xBB\xBF"
                            "a\tb,c\n1\t2\n",
                            {}),
              '\t');
    EXPECT_EQ(csv_separator("\xC3\xA4;b\n", {"CSV_IMPORT=9,34,76,1"}), '\t');
}

// At the office's limits a CSV passes; one row or column beyond, it fails with its line.
TEST(CheckTableFitsTest, RefusesOnlyWhatExceedsASheet) {
    const ScratchDir scratch;
    std::string wide;
    for (long k = 1; k < kOfficeColumnLimit; ++k) wide += "1,";
    struct Case {
        std::string name;
        std::string text;
        std::string line;
    };
    std::string crlf = "x";
    for (long k = 0; k < kOfficeRowLimit; ++k) crlf += "\r\n";
    const std::vector<Case> cases = {
        {"rows.csv", std::string(kOfficeRowLimit, '\n'), ""},
        // The file is read in pieces of 1 MiB: here one ends between a CR and its LF.
        {"crlf.csv", crlf, ""},
        {"more-crlf.csv", crlf + "y",
         "has more than 1,048,576 rows, which the office cannot hold: rows after that would be "
         "missing"},
        {"more-rows.csv", std::string(kOfficeRowLimit, '\n') + "x",
         "has more than 1,048,576 rows, which the office cannot hold: rows after that would be "
         "missing"},
        {"wide.csv", wide + "1\n" + wide + "1\n", ""},
        {"wider.csv", "a\n" + wide + "1,1\n",
         "has more than 16,384 columns, which the office cannot hold: columns after that would "
         "be missing"},
        {"WIDER.CSV", wide + "1,1",
         "has more than 16,384 columns, which the office cannot "
         "hold: columns after that would be missing"},
        {"wider.txt", wide + "1,1", ""},  // a text document has no columns
        // Delimited text under a spreadsheet's name is read as a .csv is.
        {"wider.xls", wide + "1,1\n" + wide + "1,1\n",
         "has more than 16,384 columns, which the office cannot hold: columns after that would "
         "be missing"},
        {"wide.xlsx", wide + "1\n" + wide + "1\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch / c.name;
        write_file(path, c.text);
        EXPECT_EQ(
            table_refusal(path.string(), {}),
            c.line.empty() ? "" : "Pravel [convert] '" + path.string() + "' " + c.line + "\n");
        fs::remove(path);
    }
}

}  // namespace
}  // namespace pravel
