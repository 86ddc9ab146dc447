/*
 * Answers questions about a profile from one constant table of command line words, titles, parts
 * and levels. profile_named searches it by word; the other functions search it by profile through
 * row_of.
 */
#include "verify/verify_profile.h"

#include <strings.h>

namespace pravel {

namespace {

struct ProfileRow {
    Profile profile;
    const char* word;
    const char* title;
    int part;
    char level;
};

constexpr ProfileRow kRows[] = {
    {Profile::pdfa1a, "PDFA1A", "PDF/A-1a", 1, 'a'},
    {Profile::pdfa1b, "PDFA1B", "PDF/A-1b", 1, 'b'},
    {Profile::pdfa2a, "PDFA2A", "PDF/A-2a", 2, 'a'},
    {Profile::pdfa2b, "PDFA2B", "PDF/A-2b", 2, 'b'},
    {Profile::pdfa2u, "PDFA2U", "PDF/A-2u", 2, 'u'},
    {Profile::pdfa3a, "PDFA3A", "PDF/A-3a", 3, 'a'},
    {Profile::pdfa3b, "PDFA3B", "PDF/A-3b", 3, 'b'},
    {Profile::pdfa3u, "PDFA3U", "PDF/A-3u", 3, 'u'},
    {Profile::pdfua1, "PDFUA1", "PDF/UA-1", 1, '\0'},
};

const ProfileRow& row_of(Profile profile) {
    for (const ProfileRow& row : kRows) {
        if (row.profile == profile) return row;
    }
    // Each enumerator has a row, so the loop returns first; a profile added without one would pass
    // for PDF/A-1a.
    return kRows[0];
}

}  // namespace

std::optional<Profile> profile_named(std::string_view word) {
    for (const ProfileRow& row : kRows) {
        // The lengths must agree first: strncasecmp compares just word.size() characters and would
        // take "PDFA1" for PDFA1A.
        if (word.size() == std::string_view(row.word).size() &&
            strncasecmp(word.data(), row.word, word.size()) == 0) {
            return row.profile;
        }
    }
    return std::nullopt;
}

std::string profile_title(Profile profile) { return row_of(profile).title; }

int profile_part(Profile profile) { return row_of(profile).part; }

char profile_level(Profile profile) { return row_of(profile).level; }

}  // namespace pravel
