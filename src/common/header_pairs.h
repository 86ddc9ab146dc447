#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pravel {

// Pairs of texts as one HTTP header value: "a=b, c=d", each byte of a text other than an ASCII
// letter, a digit or one of "-._" written as "~HH" (its hexadecimal value), so that any name
// survives a header intact: "Times~20New~20Roman=Liberation~20Serif".
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// The header of pravel-server's PDF answer that names the fonts replaced in its document, as
// pairs of the font named and the font used instead.
constexpr const char* kReplacedFontsHeader = "Pravel-Replaced-Fonts";
// The header of its answer that holds each document's report entry (the JSON object of
// pravel --report), Base64-encoded, in the request's order, separated by ", ".
constexpr const char* kReportHeader = "Pravel-Report";
// The header of its answer about one document that holds the verdict on its PDF, when one was
// made: pairs of the profile ("PDF/UA-1") and "pass", or "fail" with the failed rules after a
// space each ("fail 7.3-1 7.21.7-1").
constexpr const char* kVerdictHeader = "Pravel-Verdict";
// The header of its conversion answers that names the version of the office that converted (as
// office/office_version.h reads it); absent when the server does not know it.
constexpr const char* kOfficeVersionHeader = "Pravel-Office-Version";

[[nodiscard]] std::string header_pairs(const TextPairs& pairs);

// The pairs of such a value; nothing when it is not one (an empty value gives no pairs).
[[nodiscard]] std::optional<TextPairs> parse_header_pairs(const std::string& value);

}  // namespace pravel
