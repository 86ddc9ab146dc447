#pragma once

#include <filesystem>
#include <string>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// What the office claims for a file and what the file holds do not always agree; these read a
// PDF as the office writes it (a plain cross-reference table, no object streams).

// Whether `level` is one of the accessible (tagged) levels: PDF/UA-1, alone or with PDF/A-2b.
[[nodiscard]] bool is_accessible_level(PdfLevel level);

enum class StructureTree {
    present,
    missing,
    unknown,  // the trailer or the catalog could not be found without doubt
};

// Whether the catalog of `pdf` has a structure tree, which tagged (accessible) files need.
[[nodiscard]] StructureTree structure_tree_of(const std::filesystem::path& pdf);

enum class ConformanceMend {
    unchanged,  // the claim stands, or the file could not be read with certainty
    rewritten,  // conformance A became B
    failed,     // the claim had to change but the file could not be written
};

// A PDF/A-1 file may claim conformance A (which needs a structure tree) only when its catalog
// has one. When the uncompressed XMP packet of the catalog's metadata stream claims PDF/A-1
// conformance A and the catalog has no structure tree, the conformance letter is rewritten to B
// in place: one byte changes, so every offset in the file stays valid. A file whose trailer,
// catalog or metadata cannot be found without doubt (a cross-reference stream, a filtered
// metadata stream, more than one claim) is left as it is.
[[nodiscard]] ConformanceMend mend_pdfa1_conformance(const std::filesystem::path& pdf);

// Checks the office's file for the level the options ask for before it is given out: a PDF/A-1
// file without a structure tree is identified as PDF/A-1b (with --trace, a line in `lines` says
// so, the file passing); a PDF/UA file without one is refused. Failed (status 10) when the file
// must not be given out, with the one line naming `input_file` or the file as both `lines` and
// `reason`, and the cause "no-structure-tree" for a PDF/UA file without one, else "not-placed".
// The lines are tagged, each with its newline.
struct LevelClaimsCheck : Failure {};
[[nodiscard]] LevelClaimsCheck check_level_claims(const DocumentSettings& options,
                                                  const std::string& input_file,
                                                  const std::filesystem::path& temporary_pdf);

}  // namespace pravel
