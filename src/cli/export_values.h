#pragma once

#include <optional>
#include <string>

#include "common/json_text.h"

namespace pravel {

// The value checks of the export settings whose values are more than a flag: whether a value is
// one the setting accepts, and the form the macro takes it in. The caller words the error, so
// that each front names the setting its own way.

// A paper: A3, A4, A5, Letter or Legal (any letter case), or WIDTHxHEIGHT with the unit mm or
// in ("210x297mm", "8.5x11in"), each side from 10 mm to 3 m. The macro's form: the name, or the
// dimensions in lower case. Nothing for any other value.
[[nodiscard]] std::optional<std::string> paper_value(const std::string& value);

// A page count to fit a sheet to (its width, or the whole sheet): a whole number from 1 to 1000.
[[nodiscard]] std::optional<int> fit_value(const std::string& value);

// The office's page ranges: items separated by "," or ";", each N, N-M, N- (to the last page)
// or -M (from the first), every page number from 1 up; white space around items and dashes is
// dropped. The macro's form: the items as given, without the white space. Nothing for an empty
// list, an empty item or anything else.
[[nodiscard]] std::optional<std::string> page_ranges_value(const std::string& value);

// A JPEG quality: a whole number from 1 to 100.
[[nodiscard]] std::optional<int> jpeg_quality_value(const std::string& value);

// A largest image resolution: 75, 150, 300, 600 or 1200 (dots per inch).
[[nodiscard]] std::optional<int> max_dpi_value(const std::string& value);

// A colour as six hexadecimal digits RRGGBB (any letter case, no "#"): the office's integer
// 0xRRGGBB.
[[nodiscard]] std::optional<int> color_value(const std::string& value);

// A whole number from `low` to `high`, written in decimal with an optional leading "-": what
// the watermark's height (points) and angle (degrees), and the viewer's numbers, take.
[[nodiscard]] std::optional<int> bounded_value(const std::string& value, int low, int high);

// A flag as the route's Go parser takes it (1, t, T, TRUE, true, True, 0, f, F, FALSE, false,
// False).
[[nodiscard]] std::optional<bool> flag_value(const std::string& value);

// One viewer preference, named as the Gotenberg route names its field.
struct ViewerSetting {
    std::string property;  // the office's PDF export property
    Json value;            // a number or a flag, passed to the office unchanged
};

// A viewer preference, KEY=VALUE with KEY one of the route's field names (initialView,
// initialPage, magnification, zoom, pageLayout, firstPageOnLeft, resizeWindowToInitialPage,
// centerWindow, openInFullScreenMode, displayPDFDocumentTitle, hideViewerMenubar,
// hideViewerToolbar, hideViewerWindowControls, useTransitionEffects, openBookmarkLevels) and
// VALUE a value it takes. Nothing for any other.
[[nodiscard]] std::optional<ViewerSetting> viewer_value(const std::string& key,
                                                        const std::string& value);

// The same for "KEY=VALUE" in one text, as --viewer takes it.
[[nodiscard]] std::optional<ViewerSetting> viewer_assignment(const std::string& assignment);

}  // namespace pravel
