#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/conversion_options.h"

namespace pravel {

// A font a document names that is not installed, and the installed family drawn in its place.
struct ReplacedFont {
    std::string named;
    std::string replacement;
};

// Where the macro lists the font families a document sets its text in (one a line, UTF-8):
// beside `temporary_pdf`, with the extension ".fonts". The owner of the temporary PDF removes it.
[[nodiscard]] std::filesystem::path named_fonts_path(const std::filesystem::path& temporary_pdf);

// The families of `named` that fontconfig does not have, each with the family fontconfig matches
// in its place (its aliases, e.g. Calibri to Carlito, count as replacements), in the order
// given. A name the office writes as alternatives ("Arial;Helvetica") is installed when one of
// them is; so is a generic family ("sans-serif", "Sans", "monospace", ...). Thread-safe.
[[nodiscard]] std::vector<ReplacedFont> replaced_fonts(const std::vector<std::string>& named);

// The fonts the macro listed for `temporary_pdf` that are not installed; empty when it listed
// none or left no list.
[[nodiscard]] std::vector<ReplacedFont> replaced_fonts_of(
    const std::filesystem::path& temporary_pdf);

// "'report.docx': fonts not installed, replaced: Calibri -> Carlito, Cambria -> Caladea", tagged
// and with its newline.
[[nodiscard]] std::string replaced_fonts_line(const std::string& input,
                                              const std::vector<ReplacedFont>& replaced);

// With --strict-fonts, the line that refuses a document whose fonts were replaced (tagged, with
// its newline).
[[nodiscard]] std::string strict_fonts_refusal(const std::string& input);

}  // namespace pravel
