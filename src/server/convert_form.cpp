#include "server/convert_form.h"

#include <optional>
#include <utility>

#include "settings/setting_rules.h"
#include "settings/setting_table.h"
#include "settings/setting_values.h"

namespace pravel {

namespace {

constexpr const char* kPasswordField = "password";

// A row's field that the generic rows share: a flag's switch, a number or a text; what follows
// "field '<name>': value '<value>' " when it is refused.
std::optional<std::string> take_value(const SettingRow& row, DocumentSettings& settings,
                                      const std::string& value) {
    if (row.kind == ValueKind::built_in) return row.hooks->convert(settings, value);
    std::optional<SettingValue> taken;
    if (row.kind == ValueKind::flag) {
        if (const std::optional<bool> given = switch_value(value)) {
            taken = flag_from_switch(row, *given);
        }
    } else {
        taken = row_value(row, value);
    }
    if (!taken) return "is unexpected (use " + accepted_values(row) + ")";
    settings.values[row.id] = *taken;
    return std::nullopt;
}

}  // namespace

bool is_convert_field(const std::string& name) {
    return name == kPasswordField || convert_field_row(name) != nullptr;
}

Failure apply_convert_field(DocumentSettings& settings, const std::string& name,
                            const std::string& value) {
    if (name == kPasswordField) {
        // Never named in an answer: a refused value would show the password.
        if (value.empty()) return refusal_of("field 'password': the value is empty");
        settings.passwords.push_back(value);
        return {};
    }
    const SettingRow* row = convert_field_row(name);
    if (row == nullptr) return refusal_of("unknown field '" + name + "'");
    if (std::optional<std::string> error = take_value(*row, settings, value)) {
        return refusal_of("field '" + name + "': value '" + value + "' " + *error);
    }
    return {};
}

Failure finish_convert_fields(DocumentSettings& settings) {
    settle_page_range(settings);
    if (std::optional<std::string> refusal =
            refused_combination(settings, SettingFront::convert_form)) {
        return refusal_of(std::move(*refusal));
    }
    return {};
}

}  // namespace pravel
