#pragma once

#include <string>

namespace pravel {

// What a file's extension promises in words ("Word document", "OpenDocument spreadsheet"), for
// the office formats whose files are ZIP packages or OLE2 compound files; empty for the others.
[[nodiscard]] std::string promised_format(const std::string& input);

// The line "'x.docx' is not a valid Word document (empty)" (or "(not a ZIP package)", "(an
// empty ZIP package)"; tagged, with its newline), when the file's name promises such a format
// that its bytes cannot hold: the office would read it with its plain-text import or as an
// empty text.
// A packaged format may also come as an OLE2 file (an encrypted package, a misnamed older
// file); an older binary format is refused only when empty, since the office also reads RTF or
// HTML saved under those names. Empty when the file may go to the office.
[[nodiscard]] std::string package_form_refusal(const std::string& input);

}  // namespace pravel
