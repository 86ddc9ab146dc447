/*
 * Decides whether a PDF meets the level the settings ask for. judge_level picks the profiles,
 * opens the PDF once, verifies it against each profile and folds the results into one judgement;
 * an exception on the way becomes a refusal. The short verdicts it returns can be turned into text
 * pairs and read back by verdict_pairs and verdicts_of, which must agree on the wording.
 */
#include "document/level_verdict.h"

#include <exception>
#include <sstream>

#include "trace/trace.h"
#include "verify/checked_pdf.h"
#include "verify/verifier.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// PDF/A-1 is written as 1a or 1b, whichever the level-claims check left the file claiming: the
// rules of the conformance it claims are the ones a reader holds it to.
std::vector<Profile> asked_profiles(const DocumentSettings& settings, const CheckedPdf& pdf) {
    switch (settings.pdf_level) {
        case PdfLevel::pdfa2b:
            return {Profile::pdfa2b};
        case PdfLevel::pdfa3b:
            return {Profile::pdfa3b};
        case PdfLevel::pdfua1:
            return {Profile::pdfua1};
        case PdfLevel::pdfa2b_ua1:
            return {Profile::pdfa2b, Profile::pdfua1};
        case PdfLevel::none:
            break;
    }
    // A claim of 1a is held to 1a; anything else, a file with no claim included, is held to 1b.
    for (const Profile claimed : claimed_profiles(pdf)) {
        if (claimed == Profile::pdfa1a) return {Profile::pdfa1a};
    }
    return {Profile::pdfa1b};
}

// Keeps the rules' identifiers only; their descriptions and places go no further than the trace.
ProfileVerdict profile_verdict(const Verdict& verdict) {
    ProfileVerdict made;
    made.profile = profile_title(verdict.profile);
    made.compliant = verdict.compliant;
    for (const RuleFailure& rule : verdict.failed) made.failed.push_back(rule.rule);
    return made;
}

void trace_failed_rules(const std::string& input, const Verdict& verdict) {
    if (!is_trace_enabled()) return;
    for (const RuleFailure& rule : verdict.failed) {
        // Only the first place found is shown, and none when the verifier gave none.
        const std::string where = rule.where.empty() ? "" : " (" + rule.where.front() + ")";
        trace_line(kConvertTag, "'", input, "' ", profile_title(verdict.profile), " ", rule.rule,
                   ": ", rule.description, where);
    }
}

// Takes the line bare and adds the tag and the newline. `verdicts` stays empty for the caller to
// fill.
LevelJudgement refused(std::string line) {
    LevelJudgement judgement;
    judgement.status = kExitNoPdf;
    judgement.cause = kNotCompliantCause;
    judgement.lines = std::string(kConvertTag) + line + "\n";
    judgement.reason = judgement.lines;
    return judgement;
}

}  // namespace

// A failure of rule 6.1.3-1 becomes "fail 6.1.3-1". Spaces separate the words, so an identifier
// holding one would come back as two rules.
TextPairs verdict_pairs(const std::vector<ProfileVerdict>& verdicts) {
    TextPairs pairs;
    for (const ProfileVerdict& verdict : verdicts) {
        std::string told = verdict.compliant ? "pass" : "fail";
        for (const std::string& rule : verdict.failed) told += " " + rule;
        pairs.emplace_back(verdict.profile, told);
    }
    return pairs;
}

std::vector<ProfileVerdict> verdicts_of(const TextPairs& pairs) {
    std::vector<ProfileVerdict> verdicts;
    for (const auto& [profile, told] : pairs) {
        std::istringstream words(told);
        std::string word;
        words >> word;
        // An empty text leaves `word` empty and is skipped here too.
        if (word != "pass" && word != "fail") continue;
        ProfileVerdict verdict{profile, word == "pass", {}};
        while (words >> word) verdict.failed.push_back(word);
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

bool verification_asked(const DocumentSettings& settings) {
    if (!settings.pdf_variant && settings.pdf_level == PdfLevel::none) return false;
    const auto verify = settings.values.find(SettingId::verify);
    // A setting that is absent counts as a yes; only a stored false turns the verdict off.
    return verify == settings.values.end() || verify->second != SettingValue(false);
}

LevelJudgement judge_level(const DocumentSettings& settings, const std::string& input,
                           const fs::path& pdf) {
    if (!verification_asked(settings)) return {};
    std::vector<Verdict> verdicts;
    // Covers opening the file as well as verifying it. When the second of two profiles throws, the
    // verdict on the first is dropped with it.
    try {
        const CheckedPdf checked(pdf);
        for (const Profile profile : asked_profiles(settings, checked)) {
            verdicts.push_back(verify_pdf(checked, profile));
        }
    } catch (const std::exception& error) {
        return refused("'" + input + "' cannot be verified: " + error.what());
    }
    std::string failures;
    std::vector<ProfileVerdict> told;
    for (const Verdict& verdict : verdicts) {
        told.push_back(profile_verdict(verdict));
        if (verdict.compliant) continue;
        trace_failed_rules(input, verdict);
        // The leading space joins the text to "fails" in the line below, and "; " parts two
        // failing profiles. An empty string after the loop therefore means that every profile
        // passed.
        failures += (failures.empty() ? " " : "; ") + told.back().profile;
        for (const std::string& rule : told.back().failed) failures += " " + rule;
    }
    LevelJudgement judgement;
    if (!failures.empty()) {
        judgement = refused("'" + input + "' fails" + failures +
                            " (pravel-verify --explain tells what was found)");
    }
    // Set after the refusal, which replaces the whole judgement, so a failed document carries its
    // verdicts too, those that passed included.
    judgement.verdicts = std::move(told);
    return judgement;
}

}  // namespace pravel
