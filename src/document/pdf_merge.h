#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// One PDF made of several, each of them a PDF that passed its own checks.
// Failed (status 30, no cause word) when nothing was written: `reason` says why, untagged,
// naming `shown_name`; no lines, since the service's answer tells the reason.
struct MergedPdf : Failure {};

// Writes at `target` one PDF holding every page of `pdfs`, in their order. The first file gives
// the document's catalog: its metadata, output intent and viewer settings; every file's
// bookmarks are kept, each file's after those of the file before it. With more than one file
// the structure tree goes, since the files' trees cannot be joined into one that covers every
// page; a PDF/A-1 claim of conformance A then becomes B. The result passes the same level check
// as any PDF the office writes (check_level_claims with `options`); when it does not, or a file
// cannot be read, nothing is left at `target`. Reads and writes no other file.
[[nodiscard]] MergedPdf merge_pdfs(const std::vector<std::filesystem::path>& pdfs,
                                   const std::filesystem::path& target,
                                   const DocumentSettings& options, const std::string& shown_name);

}  // namespace pravel
