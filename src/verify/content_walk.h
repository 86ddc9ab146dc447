#pragma once

#include <map>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <vector>

#include "verify/checked_pdf.h"

namespace pravel {

// The uncalibrated colour families a colour space can come down to.
enum class DeviceFamily { gray, rgb, cmyk };

// One use of an uncalibrated colour space: directly, as the base of an Indexed space or the
// alternate of a Separation or DeviceN space. `default_set` says whether the resources in effect
// define the matching DefaultGray, DefaultRGB or DefaultCMYK space.
struct DeviceColourUse {
    DeviceFamily family = DeviceFamily::gray;
    bool default_set = false;
    std::string where;
};

// A string a text-showing operator drew with a font, with what was in effect.
struct ShownText {
    std::string bytes;
    bool rendered = true;     // text rendering mode other than 3 (invisible)
    bool actual_text = true;  // inside marked content that carries an ActualText
};

// What the content streams drew with one font.
struct FontUse {
    QPDFObjectHandle font;
    std::string where;                  // the first place it was used
    std::map<std::string, bool> texts;  // each distinct shown string: drawn inside ActualText
    std::map<std::string, bool> rendered_texts;  // the subset drawn visibly, same flag
};

// Everything the content streams of a file use, found by walking every page's contents, the
// appearance streams of its annotations, and the form XObjects, tiling patterns and Type 3
// glyph procedures they draw, each with the resources in effect. Form nesting is bounded; a
// stream qpdf cannot read is left out and named in `unreadable`.
struct ContentUse {
    std::vector<DeviceColourUse> device_colours;
    // Colour space arrays in use (ICCBased, Separation, DeviceN, Indexed ...), each once.
    std::vector<QPDFObjectHandle> colour_spaces;
    std::vector<std::string> undefined_operators;                         // "page 1: operator xy"
    std::vector<std::pair<std::string, std::string>> intents;             // every ri operand, where
    std::vector<std::pair<QPDFObjectHandle, std::string>> inline_images;  // dictionary, where
    std::map<QPDFObjGen, FontUse> fonts;
    // Streams whose named resources (fonts, XObjects, ...) have no Resources dictionary.
    std::vector<std::string> resources_missing;
    // Places where ICCBased CMYK was painted with overprint on and overprint mode 1.
    std::vector<std::string> overprint_mode_one;
    std::vector<std::string> unreadable;
    // What the streams drew or set (gs, Do, sh, pattern colours), each object once, with the
    // first place it was used. A resource no stream names is never drawn and not listed.
    std::vector<std::pair<QPDFObjectHandle, std::string>> ext_gstates;
    std::vector<std::pair<QPDFObjectHandle, std::string>> xobjects;
    std::vector<std::pair<QPDFObjectHandle, std::string>> shadings;
    std::vector<std::pair<QPDFObjectHandle, std::string>> patterns;
    // The page content's marked content (the pages' streams and the forms they draw; not
    // annotation appearances, patterns, glyph procedures or soft masks), each "page 1: ...":
    // an Artifact sequence opened inside a sequence with an MCID, a sequence with an MCID
    // opened inside an Artifact, and content drawn inside neither.
    std::vector<std::string> artifacts_in_tagged;
    std::vector<std::string> tagged_in_artifacts;
    std::vector<std::string> unmarked_content;
    // Every Lang entry of a marked-content property list (of any stream): its text, where.
    std::vector<std::pair<std::string, std::string>> marked_languages;
};

// Walks every content stream of `pdf` once. The rule groups share one walk through
// CheckedPdf::content_use().
[[nodiscard]] ContentUse walk_contents(const CheckedPdf& pdf);

// The number of components of an ICC profile's data colour space ('GRAY', 'RGB ', 'CMYK' ...),
// 0 when `profile` is no ICC profile that can be read.
[[nodiscard]] int icc_components(const std::string& profile);

// The decoded bytes of `stream`, empty when qpdf cannot decode them.
[[nodiscard]] std::string stream_bytes(QPDFObjectHandle stream);

}  // namespace pravel
