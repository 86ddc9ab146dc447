#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "settings/setting_table.h"

namespace pravel {
namespace {

// Each front finds a row by its spelling there: two rows with one spelling would leave one of
// them unreachable, and a row that lacks a column every setting of its kind needs would be
// taken by one front and lost by the next.
TEST(SettingTable, EveryRowIsCompleteAndEverySpellingNamesOneRow) {
    std::map<std::string, int> cli, convert, gotenberg, report;
    for (const SettingRow& row : setting_table()) {
        if (!row.cli_name.empty()) {
            ++cli[std::string(row.cli_name)];
            EXPECT_FALSE(row.help.empty()) << row.cli_name;
        }
        if (!row.convert_field.empty()) ++convert[std::string(row.convert_field)];
        if (!row.gotenberg.name.empty()) ++gotenberg[std::string(row.gotenberg.name)];
        if (row.kind == ValueKind::built_in) {
            EXPECT_NE(row.hooks, nullptr) << row.cli_name << row.convert_field;
            continue;
        }
        if (row.kind == ValueKind::not_implemented) {
            EXPECT_FALSE(row.gotenberg.name.empty());
            EXPECT_TRUE(row.cli_name.empty() && row.convert_field.empty()) << row.gotenberg.name;
            continue;
        }
        const std::string name =
            row.cli_name.empty() ? std::string(row.gotenberg.name) : std::string(row.cli_name);
        ++report[std::string(row.report_key)];
        if (row.cli_name.empty() && row.secrecy == Secrecy::secret) {
            // A password: the command line reads it from a file an option of its own names.
            EXPECT_FALSE(row.convert_field.empty()) << name;
        } else if (row.cli_name.empty()) {
            // The route's alone (its own field), or reached through another row's KEY=VALUE.
            EXPECT_FALSE(row.gotenberg.name.empty()) << row.convert_field;
            EXPECT_TRUE(row.convert_field.empty()) << name;
            if (!row.via.empty()) {
                EXPECT_NE(row_via(row.via, row.gotenberg.name), nullptr) << name;
            }
        } else {
            EXPECT_FALSE(row.convert_field.empty()) << name;
            EXPECT_TRUE(row.via.empty()) << name;
        }
        EXPECT_FALSE(row.report_key.empty()) << name;
        EXPECT_NE(row.effect.kind, EffectKind::payload_member) << name;
        // Every effect is named: the office's member, or the step after the export that reads it.
        EXPECT_FALSE(row.effect.name.empty()) << name;
        if (row.kind == ValueKind::flag) {
            EXPECT_TRUE(row.cli_placeholder.empty()) << name;
            EXPECT_TRUE(std::holds_alternative<bool>(row.profile_default)) << name;
        }
        EXPECT_EQ(row.hooks, nullptr) << name;
    }
    for (const auto& names : {cli, convert, gotenberg, report}) {
        for (const auto& [name, rows] : names) EXPECT_EQ(rows, 1) << name;
    }
}

SettingRow number_row(long min, long max, std::string_view choices = {}) {
    SettingRow row;
    row.kind = ValueKind::number;
    row.min = min;
    row.max = max;
    row.choices = choices;
    return row;
}

SettingRow text_row() {
    SettingRow row;
    row.kind = ValueKind::text;
    return row;
}

// One check of a value serves every front: what it takes and what it refuses.
TEST(SettingTable, ValuesAreTakenAsTheirRowSays) {
    const SettingRow quality = number_row(1, 100);
    const SettingRow dpi = number_row(0, 0, "75 | 150 | 300 | 600 | 1200");
    const SettingRow paper = text_row();
    const struct {
        const SettingRow& row;
        std::string text;
        std::string value;  // value_text of the value taken; "refused" when none
    } cases[] = {
        {quality, "80", "80"},       {quality, "1", "1"},
        {quality, "100", "100"},     {quality, "0", "refused"},
        {quality, "101", "refused"}, {quality, "-5", "refused"},
        {quality, "8x", "refused"},  {quality, " 80", "refused"},
        {quality, "", "refused"},    {quality, "99999999999999999999", "refused"},
        {dpi, "150", "150"},         {dpi, "1200", "1200"},
        {dpi, "151", "refused"},     {dpi, "300dpi", "refused"},
        {paper, "A4", "A4"},         {paper, "", "refused"},
    };
    for (const auto& c : cases) {
        const std::optional<SettingValue> taken = row_value(c.row, c.text);
        EXPECT_EQ(taken ? value_text(*taken) : "refused", c.value) << c.text;
    }
    EXPECT_EQ(accepted_values(quality), "a number from 1 to 100");
    EXPECT_EQ(accepted_values(dpi), "75 | 150 | 300 | 600 | 1200");
}

// A flag's field on POST /convert says whether the option was given; the Gotenberg route's
// default goes to the office only where the profile's differs, so that a request without the
// field still gets that API's default.
TEST(SettingTable, FlagsFollowTheirSpellingAndTheRoutesDefault) {
    SettingRow leave_out;  // a "--no-..." option: it sets the property to false
    leave_out.kind = ValueKind::flag;
    leave_out.cli_value = false;
    leave_out.profile_default = true;
    leave_out.gotenberg = {"exportThing", GotenbergValue::flag, "true"};
    SettingRow put_in = leave_out;  // a "--..." option that sets it to true
    put_in.cli_value = true;
    put_in.profile_default = true;
    put_in.gotenberg.default_value = "false";
    EXPECT_EQ(flag_from_switch(leave_out, true), SettingValue(false));
    EXPECT_EQ(flag_from_switch(leave_out, false), SettingValue(true));
    EXPECT_EQ(flag_from_switch(put_in, true), SettingValue(true));
    EXPECT_EQ(flag_from_switch(put_in, false), SettingValue(false));
    EXPECT_EQ(gotenberg_own_default(leave_out), std::nullopt);
    EXPECT_EQ(gotenberg_own_default(put_in), SettingValue(false));
    SettingRow no_field = put_in;
    no_field.gotenberg = {};
    EXPECT_EQ(gotenberg_own_default(no_field), std::nullopt);
    EXPECT_EQ(value_text(SettingValue(false)), "false");
    EXPECT_EQ(value_text(SettingValue(75L)), "75");
}

}  // namespace
}  // namespace pravel
