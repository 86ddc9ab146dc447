#pragma once

#include <string>

#include "pdf/edited_pdf.h"

namespace pravel {

// Turns the pages `pages` names (page_ranges.h; empty: every page) clockwise by `angle`
// degrees on top of their present rotation, as the Gotenberg API's rotateAngle and rotatePages
// take them. Returns the line that says why nothing was turned (an angle other than 90, 180,
// 270, or -90 and the like; a page range that selects no page), empty when the pages turned.
[[nodiscard]] std::string rotate_pages(EditedPdf& pdf, int angle, const std::string& pages);

}  // namespace pravel
