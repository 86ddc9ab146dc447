/*
 * Puts a claimed PDF level into words and decides whether planned changes may be made to a file of
 * that level. The checks run in a fixed order and the first conflict is returned as a sentence for
 * the user, so an empty string means that nothing stands in the way.
 */
#include "pdf/level_rules.h"

#include <algorithm>
#include <cctype>

namespace pravel {

std::string level_name(const LevelClaim& level) {
    std::string pdfa;
    if (level.pdfa_part) {
        std::string conformance = level.pdfa_conformance;
        std::transform(conformance.begin(), conformance.end(), conformance.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        pdfa = "PDF/A-" + std::to_string(*level.pdfa_part) + conformance;
    }
    // Part 2 with conformance "B" gives "PDF/A-2b", and "PDF/A-2b and PDF/UA-1" if PDF/UA is
    // claimed too.
    if (!level.pdfua) return pdfa.empty() ? "PDF" : pdfa;
    return pdfa.empty() ? "PDF/UA-1" : pdfa + " and PDF/UA-1";
}

std::string refusal_for_level(const LevelClaim& level, const PlannedChanges& changes) {
    const std::string name = level_name(level);
    const bool pdfa = level.pdfa_part.has_value();
    if (changes.encryption && pdfa) {
        return "encryption is not allowed under " + name + ": a PDF/A file is never encrypted";
    }
    // The conformance is kept as the packet spells it, so both cases must be accepted here.
    const bool pdfa3b =
        level.pdfa_part == 3 && (level.pdfa_conformance == "B" || level.pdfa_conformance == "b");
    if (changes.facturx && !pdfa3b) {
        return "Factur-X needs PDF/A-3b, and the output is " + name;
    }
    if (changes.split && level.pdfua) {
        return "splitting is not offered under " + name +
               ": the parts would keep no structure tree, which PDF/UA needs";
    }
    // Part 3 and files without a PDF/A claim match neither test, so their attachments pass.
    for (const EmbeddedClaim& file : changes.attachments) {
        if (level.pdfa_part == 1) {
            return "embedded files are not allowed under " + name + " (" + file.name + ")";
        }
        if (level.pdfa_part == 2 && !file.claims_pdfa) {
            return "under " + name + " only PDF/A-1 and PDF/A-2 files may be embedded, and " +
                   file.name + " claims neither";
        }
    }
    return {};
}

}  // namespace pravel
