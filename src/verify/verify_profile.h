#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pravel {

// The conformance profiles a PDF is checked against: ISO 19005 parts 1 to 3 at levels a, b and u,
// and ISO 14289-1 (PDF/UA-1).
enum class Profile { pdfa1a, pdfa1b, pdfa2a, pdfa2b, pdfa2u, pdfa3a, pdfa3b, pdfa3u, pdfua1 };

inline constexpr Profile kProfiles[] = {Profile::pdfa1a, Profile::pdfa1b, Profile::pdfa2a,
                                        Profile::pdfa2b, Profile::pdfa2u, Profile::pdfa3a,
                                        Profile::pdfa3b, Profile::pdfa3u, Profile::pdfua1};

// The profile `word` names ("PDFA1B", "pdfa2u", "PDFUA1"; any letter case), or none.
[[nodiscard]] std::optional<Profile> profile_named(std::string_view word);

// How a verdict line names the profile: "PDF/A-1b", "PDF/UA-1".
[[nodiscard]] std::string profile_title(Profile profile);

// The part of the standard: 1, 2 or 3 for PDF/A; 1 for PDF/UA-1.
[[nodiscard]] int profile_part(Profile profile);

// The PDF/A conformance level, 'a', 'b' or 'u'; '\0' for PDF/UA-1.
[[nodiscard]] char profile_level(Profile profile);

[[nodiscard]] inline bool is_pdfua(Profile profile) { return profile == Profile::pdfua1; }

// Whether the profile's level requires the logical structure and Unicode of level a (the
// a-levels and PDF/UA) or only the Unicode mapping (the u-levels and above).
[[nodiscard]] inline bool needs_structure(Profile profile) {
    return profile_level(profile) == 'a' || is_pdfua(profile);
}
[[nodiscard]] inline bool needs_unicode(Profile profile) {
    return profile_level(profile) == 'a' || profile_level(profile) == 'u' || is_pdfua(profile);
}

}  // namespace pravel
