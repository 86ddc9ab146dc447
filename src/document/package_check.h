#pragma once

#include <string>

namespace pravel {

// What a file's extension promises in words ("Word document", "OpenDocument spreadsheet"), for
// the office formats whose files are ZIP packages or OLE2 compound files; empty for the others.
[[nodiscard]] std::string promised_format(const std::string& input);

// The extension under which the office is to read `input`, whose name promises a packaged
// format, when its bytes are another form that the office reads all the same: ".fodt", ".fods",
// ".fodp" or ".fodg" for a flat OpenDocument (an XML file whose root element is office:document;
// the kind its office:mimetype names, else the kind its name promises), ".csv" for delimited text
// (is_delimited_text, document/table_limits.h) under a spreadsheet's name. Empty for any other
// file, and for one whose bytes are a ZIP package or an OLE2 compound file.
[[nodiscard]] std::string content_extension(const std::string& input);

// The line "'x.docx' is not a valid Word document (empty)" (or "(not a ZIP package)", "(an
// empty ZIP package)"; tagged, with its newline), when the file's name promises such a format
// that its bytes cannot hold: the office would read it with its plain-text import or as an
// empty text.
// A packaged format may also come as an OLE2 file (an encrypted package, a misnamed older
// file); an older binary format is refused only when empty, since the office also reads RTF or
// HTML saved under those names. A file that content_extension reads otherwise is no defect.
// Empty when the file may go to the office.
[[nodiscard]] std::string package_form_refusal(const std::string& input);

}  // namespace pravel
