#pragma once

#include "verify/checked_pdf.h"
#include "verify/rule_report.h"

namespace pravel {

// The rules, grouped as the standards group their clauses. Each group checks `pdf` against
// `report.profile()`, names in `report` every rule it decided and records each failure; a rule
// the profile does not have is not named. A group never throws for a malformed object: what it
// cannot read breaks the rule that needs it.

// Header, trailer, cross-reference, objects, streams, filters, implementation limits, encryption.
void check_file_structure(const CheckedPdf& pdf, RuleReport& report);
// XMP well-formed, identification, predefined and extension schemas, Info and XMP agreement.
void check_metadata(const CheckedPdf& pdf, RuleReport& report);
// Colour spaces and output intents, images, XObjects, transparency, blend modes, intents.
void check_graphics(const CheckedPdf& pdf, RuleReport& report);
// Embedding, subsets, widths against the font program, encodings, ToUnicode, Type 3.
void check_fonts(const CheckedPdf& pdf, RuleReport& report);
// Annotations, actions, interactive forms, embedded files.
void check_interactive(const CheckedPdf& pdf, RuleReport& report);
// Tagged PDF: structure tree, role maps, alternate text, headings, tables, language, title.
void check_logical_structure(const CheckedPdf& pdf, RuleReport& report);

using RuleGroup = void (*)(const CheckedPdf&, RuleReport&);

// Every group, in the order a verdict runs them.
inline constexpr RuleGroup kRuleGroups[] = {check_file_structure, check_metadata,
                                            check_graphics,       check_fonts,
                                            check_interactive,    check_logical_structure};

}  // namespace pravel
