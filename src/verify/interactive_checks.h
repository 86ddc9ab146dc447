#pragma once

#include "verify/checked_pdf.h"
#include "verify/rule_report.h"

// The pieces of check_interactive that stand on their own.
namespace pravel::interactive {

// Embedded files: the Filespec dictionary's keys, the embedded file's own conformance, its MIME
// type and how the file associates it (AF, AFRelationship), as the report's profile asks.
void check_embedded_files(const CheckedPdf& pdf, RuleReport& report);

// Optional content configurations as PDF/UA-1 asks: each named, none with AS.
void check_optional_content(const CheckedPdf& pdf, RuleReport& report);

}  // namespace pravel::interactive
