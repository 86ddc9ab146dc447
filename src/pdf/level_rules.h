#pragma once

#include <string>
#include <vector>

#include "pdf/edited_pdf.h"

namespace pravel {

// A file to be embedded, as the level rules see it.
struct EmbeddedClaim {
    std::string name;
    // The file is a PDF that claims PDF/A-1 or PDF/A-2 in its own XMP: the only files PDF/A-2
    // may embed (a PDF/A-3 file may itself embed any file).
    bool claims_pdfa = false;
};

// What is to be done to a PDF after the office, as far as the PDF levels forbid any of it.
struct PlannedChanges {
    bool encryption = false;
    std::vector<EmbeddedClaim> attachments;
    bool facturx = false;
    bool split = false;  // the parts keep no structure tree (pdf_split.h)
};

// The level's name as a line names it: "PDF/A-2b", "PDF/UA-1", "PDF/A-2b and PDF/UA-1", "PDF".
[[nodiscard]] std::string level_name(const LevelClaim& level);

// The line that refuses `changes` at `level`, naming both, when the level forbids them:
// encryption under every PDF/A level, embedded files under PDF/A-1, under PDF/A-2 any file that
// does not claim PDF/A-1 or PDF/A-2 itself, Factur-X on anything but PDF/A-3b, a split under PDF/UA
// (its parts would be untagged). Empty when all are allowed.
[[nodiscard]] std::string refusal_for_level(const LevelClaim& level, const PlannedChanges& changes);

}  // namespace pravel
