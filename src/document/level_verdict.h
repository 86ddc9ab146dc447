#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/header_pairs.h"
#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// A PDF's verdict against one profile of the level asked, as the report and the service tell it.
struct ProfileVerdict {
    std::string profile;  // "PDF/A-2b", "PDF/UA-1"
    bool compliant = true;
    std::vector<std::string> failed;  // the rules broken ("6.1.3-1"), ordered by clause and test
};

// The verdicts as the service's header carries them (common/header_pairs.h kVerdictHeader), and
// back; a pair that is no verdict is left out.
[[nodiscard]] TextPairs verdict_pairs(const std::vector<ProfileVerdict>& verdicts);
[[nodiscard]] std::vector<ProfileVerdict> verdicts_of(const TextPairs& pairs);

// Whether the settings ask for a verdict: a PDF/A or PDF/UA level, and verification not turned
// off (--no-verify, verify=false).
[[nodiscard]] bool verification_asked(const DocumentSettings& settings);

// The verdicts on `pdf` (the office's PDF of `input`) against each profile of the level asked:
// PDF/A-1 at the conformance the file claims (a or b, after the level-claims check), PDF/A-2b,
// PDF/A-3b, PDF/UA-1, or PDF/A-2b and PDF/UA-1. Empty `verdicts` and a pass when no verdict is
// asked. Failed (status 10, cause kNotCompliantCause) when a profile's rules do not hold or the
// file cannot be read for them, with one tagged line naming the input, each failing profile and
// its rules, as `lines` and `reason`; with --trace, one line per failed rule says what it
// requires and where it was found.
struct LevelJudgement : Failure {
    std::vector<ProfileVerdict> verdicts;
};
[[nodiscard]] LevelJudgement judge_level(const DocumentSettings& settings, const std::string& input,
                                         const std::filesystem::path& pdf);

}  // namespace pravel
