#pragma once

#include <optional>
#include <string_view>

namespace pravel {

// A date's fields as its text writes them; the zone (minutes east of UTC) only when it names
// one.
struct DateFields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::optional<int> zone_minutes;
};

// The fields of a PDF date ("D:20240102030405+01'00'") or of an XMP date
// ("2024-01-02T03:04:05+01:00", or a shorter form down to "2024"), missing fields as their first
// value; none when the text is no such date or a field is out of its range. The one reader of
// both forms: the instants below and the metadata writer (pdf/pdf_metadata.h) take it.
[[nodiscard]] std::optional<DateFields> pdf_date_fields(std::string_view text);
[[nodiscard]] std::optional<DateFields> xmp_date_fields(std::string_view text);

// The instant a PDF date ("D:20240102030405+01'00'") or an XMP date ("2024-01-02T03:04:05+01:00",
// or a shorter form down to "2024") names, in seconds since 1970; a date without a zone is taken
// as UTC, missing fields as their first value. None when the text is no such date. A PDF date
// may end in "Z'", as the office writes it.
[[nodiscard]] std::optional<long long> pdf_date_instant(std::string_view text);
[[nodiscard]] std::optional<long long> xmp_date_instant(std::string_view text);

}  // namespace pravel
