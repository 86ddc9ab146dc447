#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/document_settings.h"

namespace pravel {

// The export settings, one row each: how every front spells a setting, how its value is read,
// where it travels (the payload, the report) and what it drives in the office. The command
// line's parser and reference, both forms of the service, the client, the payload writer, the
// report entry and the documentation checks read this table; nothing else names a setting.
//
// Adding a setting is adding a row: a `flag`, `number` or `text` row keeps its value in
// DocumentSettings::values under its id and is then taken by every front it names, sent by the
// client, written into the payload (as an office FilterData property, or as a member of the
// payload's export_filter that a step of the macro reads) and into the report, all by the same
// generic code. The `built_in` rows are the first settings, whose spellings, values and payload
// members predate the table: their hooks read and write their own members of DocumentSettings.

// How a row's value is written and checked.
enum class ValueKind {
    flag,             // the command line's spelling alone gives `cli_value`; a switch elsewhere
    number,           // a whole number from `min` to `max`, or one of `choices` where it has them
    text,             // a text the office reads itself; never empty
    built_in,         // one of the first settings, taken by its hooks
    not_implemented,  // a field of the Gotenberg route, accepted with its default only
};

// How the command line spells a row: a letter option with its value attached or next ("-o
// Print", "-oPrint"), or a long option with its value next ("--jpeg-quality 80").
enum class CliSpelling { none, letter, long_name };

// What a row drives in the office.
enum class EffectKind {
    payload_member,  // built_in rows: members of the payload's export_filter of their own
    filter_data,     // the office's PDF-export FilterData property `name`
    macro_step,      // the member `name` of the payload's export_filter, read by a macro step
    // Nothing in the payload: a change of the office's PDF after the export, made by the step
    // `name` (document/pdf_changes.h) with the row's value under `key`.
    after_export,
};

// How the routes take a row's value: a form field, or an uploaded file, whose value is the
// path it was stored at (a field of that name sent as text is refused: it would name a file of
// the server's).
enum class RoutePart { field, file };

struct SettingEffect {
    EffectKind kind = EffectKind::payload_member;
    std::string_view name;
    // macro_step: the row's key in the member, an object shared by the rows of one step; empty:
    // the member is the row's value itself.
    std::string_view key;
};

// How the Gotenberg-compatible route takes a field: a flag as Go's strconv.ParseBool reads it, a
// whole number, or a text.
enum class GotenbergValue { flag, number, text };

struct GotenbergField {
    std::string_view name;  // empty: the route has no field for the row
    GotenbergValue form = GotenbergValue::text;
    std::string_view default_value;  // as that API documents it; for text only empty is default
};

// What became of a value given on the command line to a built_in row.
struct SettingVerdict {
    enum class Kind { taken, refused, noted };
    Kind kind = Kind::taken;
    // refused (the run stops) and noted (a line, the run goes on): what follows "option -x:
    // argument value '<value>' ", e.g. "is unexpected (use PRINT|SCREEN)".
    std::string text;
};

// The hooks of a built_in row; a null hook: the front has no spelling for the row.
struct BuiltInHooks {
    SettingVerdict (*cli)(DocumentSettings& settings, const std::string& value) = nullptr;
    // Whether a server (pravel --server) can be sent the command line's value; null: always.
    bool (*sendable)(const std::string& value) = nullptr;
    // POST /convert: nothing when taken, else what follows "field '<name>': value '<value>' ".
    std::optional<std::string> (*convert)(DocumentSettings& settings,
                                          const std::string& value) = nullptr;
    // The Gotenberg route's field: nothing when taken, else what follows "form field '<name>': ".
    std::optional<std::string> (*gotenberg)(DocumentSettings& settings,
                                            const std::string& value) = nullptr;
};

struct SettingRow {
    SettingId id = SettingId::not_implemented;
    ValueKind kind = ValueKind::not_implemented;
    std::string_view cli_name;  // "-o", "--no-bookmarks"; empty: none
    CliSpelling spelling = CliSpelling::none;
    // The value as the documentation writes it: a placeholder ("number") or the accepted words
    // separated by " | " ("Screen | Print"); empty for a flag.
    std::string_view cli_placeholder;
    std::string_view help;   // the reference's line (--help), "; default: ..." where it has one
    SettingValue cli_value;  // flag rows: the value the command line's spelling gives
    std::string_view convert_field;  // POST /convert; empty: none
    GotenbergField gotenberg;
    std::string_view report_key;  // the report's "options" member; empty: not reported
    SettingEffect effect;
    // The value the office's profile (office/assets/registrymodifications.xcu) gives when the
    // payload names none; a front whose default differs sets its own.
    SettingValue profile_default;
    long min = 0;
    long max = 0;
    std::string_view choices;  // number rows: the only values taken, "75 | 150 | 300"; empty: all
    const BuiltInHooks* hooks = nullptr;
    // Number and text rows whose value the command line and POST /convert write in a form of
    // their own (a paper, page ranges, a colour as RRGGBB, an angle in degrees): its check and
    // the office's value. The Gotenberg route reads its field in that API's form (a number
    // within min and max). Null: the generic check.
    std::optional<SettingValue> (*parse)(const std::string& text) = nullptr;
    std::string_view parsed_values;  // with `parse`: the values it takes, as an error names them
    // With `parse` on a number row: the office's value in the form `parse` reads, as the client
    // sends it to POST /convert.
    std::string (*unparse)(const SettingValue& value) = nullptr;
    // A row the command line and POST /convert reach through another row's KEY=VALUE (the viewer
    // preferences through --viewer): that row's POST /convert field; KEY is this row's Gotenberg
    // field. Empty: none.
    std::string_view via;
    RoutePart part = RoutePart::field;
};

// Every row, in the order the documentation lists the command line's spellings.
[[nodiscard]] const std::vector<SettingRow>& setting_table();

// The row of `id`; every id has one but not_implemented, which has one per Gotenberg field.
[[nodiscard]] const SettingRow& setting_row(SettingId id);

// The row whose POST /convert field is `name`, or nullptr.
[[nodiscard]] const SettingRow* convert_field_row(std::string_view name);

// The row whose Gotenberg field is `name`, or nullptr.
[[nodiscard]] const SettingRow* gotenberg_field_row(std::string_view name);

// A number or text row's value read from `text` (the same on every front); nothing when the row
// does not take it. Numbers are whole and plain, within the row's bounds or choices.
[[nodiscard]] std::optional<SettingValue> row_value(const SettingRow& row, const std::string& text);

// The same for the Gotenberg route's field of the row, in that API's form.
[[nodiscard]] std::optional<SettingValue> route_value(const SettingRow& row,
                                                      const std::string& text);

// The row reached through `via` (a built-in row's POST /convert field) by `key`, or nullptr.
[[nodiscard]] const SettingRow* row_via(std::string_view via, std::string_view key);

// The values a number or text row accepts, for an error's "(use ...)" or "(expected ...)".
[[nodiscard]] std::string accepted_values(const SettingRow& row);

// `value` as a form field carries it: "true"/"false", the number, the text.
[[nodiscard]] std::string value_text(const SettingValue& value);

// `value` of `row` as the command line and POST /convert write it (a colour as RRGGBB, an angle
// in degrees); value_text for the rows without a form of their own.
[[nodiscard]] std::string cli_value_text(const SettingRow& row, const SettingValue& value);

// A flag row's value from a switch of POST /convert, whose field says the command line's
// spelling was given (true) or its opposite (false).
[[nodiscard]] SettingValue flag_from_switch(const SettingRow& row, bool given);

// The Gotenberg route's default of `row` when it differs from the office profile's; nothing
// when they agree (or the route has no field for it).
[[nodiscard]] std::optional<SettingValue> gotenberg_own_default(const SettingRow& row);

}  // namespace pravel
