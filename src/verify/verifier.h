#pragma once

#include <vector>

#include "verify/checked_pdf.h"
#include "verify/rule_report.h"
#include "verify/verify_profile.h"

namespace pravel {

// A file's verdict for one profile.
struct Verdict {
    Profile profile = Profile::pdfa1b;
    bool compliant = true;
    std::vector<RuleFailure> failed;  // ordered by clause and test
    std::size_t checked_rules = 0;
};

// Runs every rule group on `pdf` for `profile`.
[[nodiscard]] Verdict verify_pdf(const CheckedPdf& pdf, Profile profile);

// The profiles the file's XMP claims (pdfaid:part and conformance, pdfuaid:part), PDF/A first;
// empty when it claims none.
[[nodiscard]] std::vector<Profile> claimed_profiles(const CheckedPdf& pdf);

}  // namespace pravel
