#pragma once

#include <filesystem>

namespace pravel {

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

}  // namespace pravel
