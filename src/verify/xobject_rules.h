#pragma once

#include <string>

#include "verify/content_walk.h"
#include "verify/rule_report.h"

namespace pravel {

// The rules on images (also inline ones), form and PostScript XObjects, their soft masks and
// groups, and the JPEG 2000 data of JPXDecode images, for every XObject `use` met.
void check_xobjects(const ContentUse& use, RuleReport& report);

// The facts of a JPEG 2000 file (JP2 boxes) that the image rules judge; `readable` is false
// when `data` holds no JP2 header box.
struct Jpeg2000Facts {
    bool readable = false;
    int channels = 0;
    int colour_boxes = 0;
    int approximate_colours = 0;  // colour boxes (colr) with APPROX 1
    int method = 0;               // METH of the colour box in use
    long enumerated_space = -1;
    bool depth_in_range = true;
    bool depth_uniform = true;
};
[[nodiscard]] Jpeg2000Facts read_jpeg2000(const std::string& data);

}  // namespace pravel
