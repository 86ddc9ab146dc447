#pragma once

#include "pdf/edited_pdf.h"

namespace pravel {

// Mends of the logical structure the office writes for PDF/UA that need no rendering: each
// changes `pdf` in memory only where the file needs it and says whether it changed anything.

// Every page with annotations gets the tab order of the structure (/Tabs /S).
[[nodiscard]] bool set_structure_tab_order(EditedPdf& pdf);

// Every Note structure element without an ID gets one of its own ("note-0001", ...), listed in
// the structure tree's ID tree. A tree that has an ID tree already is left as it is.
[[nodiscard]] bool give_notes_ids(EditedPdf& pdf);

// Every link annotation that no structure element refers to (the office leaves footnote anchors
// so) gets a Link element of its own, at the end of the document's top element, referring to it
// by an object reference and listed in the parent tree. A parent tree that is not one flat list
// is left as it is.
[[nodiscard]] bool tag_untagged_links(EditedPdf& pdf);

}  // namespace pravel
