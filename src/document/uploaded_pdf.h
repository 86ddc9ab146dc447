#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "settings/document_settings.h"

namespace pravel {

// A PDF a client uploaded for the steps after the export, which take it where an office's PDF
// would be (no office renders it): checked before them, and read for the metadata answer.

// Why the file at `pdf` cannot be taken as a PDF, one untagged line naming it as `shown_name`:
// it is no PDF (it does not start as one, or qpdf cannot read it) or it opens only with a
// password. Empty when it can be taken. Prints nothing.
[[nodiscard]] std::string uploaded_pdf_refusal(const std::filesystem::path& pdf,
                                               const std::string& shown_name);

// The cause word of that refusal for logs, metrics and reports: "password" for a file that
// opens only with a password, else "not-pdf".
[[nodiscard]] std::string uploaded_pdf_cause(const std::filesystem::path& pdf);

// Writes at `copy` the uploaded PDF `upload` as it takes the office's place: with what the office
// writes into its own PDF before the export and the steps after it leave to it, the document
// properties `settings` give (title, author, subject, keywords), in Info and XMP alike; a plain
// copy when they give none. Throws std::runtime_error or std::filesystem::filesystem_error when
// it cannot be written (nothing is then left at `copy` but what the caller removes).
void take_uploaded_pdf(const DocumentSettings& settings, const std::filesystem::path& upload,
                       const std::filesystem::path& copy);

// The PDF's document information as the Gotenberg API's metadata/read answers it for one file
// (a JSON object as text, pdf/pdf_metadata.h's keys); nothing when the file cannot be read.
[[nodiscard]] std::optional<std::string> metadata_answer(const std::filesystem::path& pdf);

}  // namespace pravel
