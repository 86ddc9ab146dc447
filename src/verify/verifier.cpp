/*
 * Runs the rule groups over a PDF and turns their shared report into a verdict, and separately
 * reads from the XMP metadata which profiles the file says it meets.
 */
#include "verify/verifier.h"

#include <cctype>

#include "verify/rule_groups.h"

namespace pravel {

Verdict verify_pdf(const CheckedPdf& pdf, Profile profile) {
    RuleReport report(profile);
    for (RuleGroup group : kRuleGroups) group(pdf, report);
    Verdict verdict;
    verdict.profile = profile;
    verdict.failed = report.failures();
    // Compliance is the absence of failures.
    verdict.compliant = verdict.failed.empty();
    verdict.checked_rules = report.checked_count();
    return verdict;
}

std::vector<Profile> claimed_profiles(const CheckedPdf& pdf) {
    std::vector<Profile> profiles;
    const XmpPacket* xmp = pdf.xmp();
    if (xmp == nullptr || !xmp->valid()) return profiles;
    const std::optional<std::string> part = xmp->property(kPdfaIdNamespace, "part");
    const std::optional<std::string> conformance = xmp->property(kPdfaIdNamespace, "conformance");
    // Part "2" with conformance "b" becomes "PDFA2B"; a word that profile_named does not know adds
    // nothing.
    if (part && conformance && conformance->size() == 1) {
        const std::string word =
            "PDFA" + *part +
            static_cast<char>(std::toupper(static_cast<unsigned char>((*conformance)[0])));
        if (std::optional<Profile> profile = profile_named(word)) profiles.push_back(*profile);
    }
    // A missing property compares unequal to "1", so it needs no test of its own.
    if (xmp->property(kPdfuaIdNamespace, "part") == std::optional<std::string>("1")) {
        profiles.push_back(Profile::pdfua1);
    }
    return profiles;
}

}  // namespace pravel
