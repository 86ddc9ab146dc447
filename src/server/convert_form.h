#pragma once

#include <string>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// The form fields of POST /convert, mapped onto DocumentSettings as the command line maps its
// options, with the command line's value checks: the settings table's POST /convert fields
// (settings/setting_table.h), among them
//   level        PDFA | PDFA2 | PDFA3 | PDFUA | PDFA2UA | PDF   (-f)
//   first, last  page numbers                                   (-s, -e)
//   images       Screen | Print                                 (-o)
//   large        true | false (or Large)                        (-y Large)
//   whole_sheet  true | false                                   (-C WHOLESPREADSHEETLAYOUT)
//   csv_import   SEP,QUOTE,CHARSET,LINE                         (-C csv_import=...)
//   bookmarks    OOo | No                                       (-b)
// and a flag's field named as its option ("no_bookmarks" for --no-bookmarks): true, 1, yes, on
// for the option given, false, 0, no, off for its opposite; plus
//   password     a password to try on an encrypted document; several are tried in their order
//                (--password-file)

// Whether `name` is one of the fields above.
[[nodiscard]] bool is_convert_field(const std::string& name);

// Applies one field to `settings`; a refusal (refusal_of) whose reason is the answer's error
// text when the value is not one the field accepts (it names the field and the value), else
// no failure.
[[nodiscard]] Failure apply_convert_field(DocumentSettings& settings, const std::string& name,
                                          const std::string& value);

// After the last field: sets the page range as the command line does; a refusal when the
// fields together cannot be obeyed (settings/setting_rules.h), else no failure.
[[nodiscard]] Failure finish_convert_fields(DocumentSettings& settings);

}  // namespace pravel
