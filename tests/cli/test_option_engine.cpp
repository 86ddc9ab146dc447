/*
 * Puts single values through the option engine and looks arguments up in a small table of rows.
 * The first test hands each value to `refusal`, which applies it to a record through an
 * `ArgumentWalk` and turns a thrown exception into its message; every case runs in both wordings.
 * The second test needs no walk: it asks `find_row` about arguments that fit more than one row,
 * then splits arguments at the equals sign.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/option_engine.h"
#include "trace/pravel_exception.h"

namespace pravel {
namespace {

struct Record {
    int count = 0;
    std::uint64_t size = 0;
    std::string text;
};

// What `value` of `option` does to a fresh record by `target` in `wording`: the refusal's
// message, or "" when it was taken.
std::string refusal(ValueWording wording, const OptionTarget<Record>& target,
                    const std::string& value, Record& record) {
    // A writable array, since argv holds plain char pointers and a string literal does not convert
    // to one.
    char name[] = "program";
    char* argv[] = {name, nullptr};
    const ArgumentWalk walk(1, argv, OptionSpeech{"tag: ", wording});
    try {
        walk.set(record, target, "--option", value);
    } catch (const PravelException& e) {
        // EXPECT, not ASSERT: a fatal check returns without a value, which does not compile in a
        // function that returns a string.
        EXPECT_EQ(e.exit_code, 10);
        return e.message;
    }
    return "";
}

// One value check, worded as each program words it: pravel names what a value is not, the
// server names the range it takes.
TEST(OptionEngine, OneCheckInEitherProgramsWords) {
    OptionTarget<Record> count;
    count.kind = OptionValue::count;
    count.count = &Record::count;
    // With bounds 2 and 9, the values 1 and 10 fall just outside. The named wording treats them
    // differently: 1 is told "use 2 or more", while 10 "is not a number".
    count.least = 2;
    count.most = 9;
    OptionTarget<Record> size;
    size.kind = OptionValue::size;
    size.size = &Record::size;
    OptionTarget<Record> file;
    file.kind = OptionValue::file;
    file.text = &Record::text;
    file.wanted = "a folder";
    struct Case {
        // Held by reference, so the targets above must outlive the list.
        const OptionTarget<Record>& target;
        std::string value;
        std::string named;  // "" when taken
        std::string ranged;
    };
    const std::string said = "tag: option --option: argument value '";
    const std::vector<Case> cases = {
        {count, "5", "", ""},
        {count, "x", said + "x' is not a number",
         said + "x' is unexpected (use a whole number "
                "from 2 to 9)"},
        {count, "5x", said + "5x' is not a number",
         said + "5x' is unexpected (use a whole "
                "number from 2 to 9)"},
        {count, "1", said + "1' is unexpected (use 2 or more)",
         said + "1' is unexpected (use a whole number from 2 to 9)"},
        {count, "10", said + "10' is not a number",
         said + "10' is unexpected (use a whole number from 2 to 9)"},
        {size, "2G", "", ""},
        {size, "2X", said + "2X' is not a size",
         said + "2X' is unexpected (use a size from 1, e.g. 512M or 2G)"},
        {size, "0", said + "0' is unexpected (use a size from 1, e.g. 512M or 2G)",
         said + "0' is unexpected (use a size from 1, e.g. 512M or 2G)"},
        {file, "", said + "' is unexpected (use a folder)",
         said + "' is unexpected (use a folder)"},
    };
    for (const Case& c : cases) {
        // A new record for each wording, so neither run sees what the other stored.
        Record named;
        Record ranged;
        EXPECT_EQ(refusal(ValueWording::named, c.target, c.value, named), c.named) << c.value;
        EXPECT_EQ(refusal(ValueWording::ranged, c.target, c.value, ranged), c.ranged) << c.value;
    }
    Record taken;
    ASSERT_EQ(refusal(ValueWording::ranged, count, "7", taken), "");
    EXPECT_EQ(taken.count, 7);
    ASSERT_EQ(refusal(ValueWording::named, size, "2K", taken), "");
    // K counts 1024, so 2K is 2 * 1024 = 2048.
    EXPECT_EQ(taken.size, 2048u);
}

struct Row {
    std::string_view name;
    OptionMatch match;
    std::string_view letter;
};

// Whole names before prefixes before letters, whatever the table's order; a second spelling is
// matched whole.
TEST(OptionEngine, RowsAreFoundWholeFirstThenByPrefixThenByLetter) {
    // Both -ex and -env:URE also begin with -e, the first row, so a search that took the first fit
    // in table order would answer -e for them.
    const std::vector<Row> rows = {
        {"-e", OptionMatch::letter, ""},
        {"-env:", OptionMatch::prefix, ""},
        {"-ex", OptionMatch::whole, ""},
        {"--jobs", OptionMatch::whole, "-j"},
    };
    const auto found = [&](std::string_view argument) -> std::string_view {
        const Row* row = find_row(rows, argument, &Row::letter);
        return row == nullptr ? "none" : row->name;
    };
    EXPECT_EQ(found("-ex"), "-ex");
    EXPECT_EQ(found("-env:URE"), "-env:");
    EXPECT_EQ(found("-e5"), "-e");
    EXPECT_EQ(found("-j"), "--jobs");
    // The second spelling takes no attached value, unlike the letter row that matched -e5.
    EXPECT_EQ(found("-j4"), "none");
    EXPECT_EQ(found("--jobs=4"), "none");
    EXPECT_EQ(find_row(rows, "-j"), nullptr);  // without the second spelling
    EXPECT_EQ(split_at_equals("--jobs=4"), std::make_pair(std::string("--jobs"), std::string("4")));
    EXPECT_EQ(split_at_equals("-j=4"), std::nullopt);
}

}  // namespace
}  // namespace pravel
