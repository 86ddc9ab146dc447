#pragma once

#include <optional>
#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// The form fields of POST /convert, mapped onto ConversionOptions as the command line maps its
// options, with the command line's value checks.
//   level        PDFA | PDFA2 | PDFA3 | PDFUA | PDFA2UA | PDF   (-f)
//   first, last  page numbers                                   (-s, -e)
//   images       Screen | Print                                 (-o)
//   large        true | false (or Large)                        (-y Large)
//   whole_sheet  true | false                                   (-C WHOLESPREADSHEETLAYOUT)
//   csv_import   SEP,QUOTE,CHARSET,LINE                         (-C csv_import=...)
//   bookmarks    OOo | No                                       (-b)
//   password     a password to try on an encrypted document; several are tried in their order
//                (--password-file)

// Whether `name` is one of the fields above.
[[nodiscard]] bool is_convert_field(const std::string& name);

// Applies one field to `options`; the error text for the answer when the value is not one the
// field accepts (it names the field and the value), nothing when it was applied.
[[nodiscard]] std::optional<std::string> apply_convert_field(ConversionOptions& options,
                                                             const std::string& name,
                                                             const std::string& value);

// After the last field: sets the page range as the command line does.
void finish_convert_fields(ConversionOptions& options);

}  // namespace pravel
