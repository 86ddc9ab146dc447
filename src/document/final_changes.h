#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// The changes a verdict cannot be made after, asked by the rows that act after the export: the
// PDF at `temporary_pdf` cut into parts (--split, --split-span, --split-unify), then the PDF or
// each part encrypted with AES-256, revision 6 (the passwords and permissions the rows name;
// every permission granted unless taken away, assistive technology always). `parts` is left
// holding the files to place, in order: `temporary_pdf` itself (encrypted in place) unless it
// was cut, else the parts, made beside it as `<its stem>-part_<n>.pdf` and owned by the caller
// from then on. Failed (status 10, cause "split" or "encryption", the line naming `input` as
// both `lines` and `reason`) when the change cannot be made; no part is then left and `parts`
// is unchanged. Nothing is done when no such row is given.
[[nodiscard]] Failure apply_final_changes(const DocumentSettings& settings,
                                          const std::string& input,
                                          const std::filesystem::path& temporary_pdf,
                                          std::vector<std::filesystem::path>& parts);

}  // namespace pravel
