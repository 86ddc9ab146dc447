#pragma once

#include <filesystem>
#include <string>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// The changes the settings ask of the office's PDF that keep its level: the metadata the
// office cannot write itself (--creator, --meta, the route's metadata), the files embedded
// (--attach, --attach-source), the electronic invoice (--facturx), the form and annotations
// flattened (--flatten) and the pages turned (--rotate).

// Whether `settings` ask for any of them: without one the office's PDF is left untouched.
[[nodiscard]] bool asks_for_pdf_changes(const DocumentSettings& settings);

// Throws PravelException (status 21, the input's message style) when a file to embed
// (--attach, --facturx) is missing or cannot be read.
void check_files_to_embed(const DocumentSettings& settings);

// Why the changes cannot be made on the PDF of `input` at the level `settings` ask for, one
// untagged line naming what is refused and the level (embedded files under PDF/A-1, files that
// claim no PDF/A under PDF/A-2, Factur-X off PDF/A-3b) or the value that cannot be written (a
// date, an Info key that is no PDF name, a relationship, the invoice's profile); empty when
// they can. Read before the office runs: the files to embed are opened, the input only for
// --attach-source.
[[nodiscard]] std::string pdf_changes_refusal(const DocumentSettings& settings,
                                              const std::string& input);

// Makes the changes on the office's `temporary_pdf` of `input` in one pass (opened once,
// written once beside it, then renamed over it), nothing at all when none is asked for. A
// change that fails leaves the file as the office wrote it and fails the document (status 10,
// cause "pdf-change", one line naming the input and why).
[[nodiscard]] Failure apply_pdf_changes(const DocumentSettings& settings, const std::string& input,
                                        const std::filesystem::path& temporary_pdf);

}  // namespace pravel
