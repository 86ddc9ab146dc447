#pragma once

#include <optional>
#include <string_view>

namespace pravel {

// The instant a PDF date ("D:20240102030405+01'00'") or an XMP date ("2024-01-02T03:04:05+01:00",
// or a shorter form down to "2024") names, in seconds since 1970; a date without a zone is taken
// as UTC, missing fields as their first value. None when the text is no such date. A PDF date
// may end in "Z'", as the office writes it.
[[nodiscard]] std::optional<long long> pdf_date_instant(std::string_view text);
[[nodiscard]] std::optional<long long> xmp_date_instant(std::string_view text);

}  // namespace pravel
