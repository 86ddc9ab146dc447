#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/conversion_options.h"
#include "common/sha256.h"
#include "run/run_report.h"
#include "settings/setting_values.h"

namespace pravel {

// The lines of the run's report (--report): one JSON object per document, on one line, as
// README's "Reports and resuming" and the manual page describe its fields.

inline constexpr int kReportSchema = 1;

// What every line of one run shares.
struct ReportContext {
    std::string office_version;  // office/office_version.h; empty when unknown
    std::string options;         // report_options(options)
    std::string level;           // level_word(options)
    // False for a document converted for someone elsewhere (the service): the paths of this
    // machine mean nothing there, so "input_path" and "output_path" are null and "output" is the
    // PDF's file name alone.
    bool local_paths = true;
};

// The settings that decide what PDF a document gives and where it goes, as the JSON object the
// "options" field holds: level, pages, images, large_sheets, macro_params, bookmarks,
// output_folder (-p made absolute; empty: beside the document) and output_name (-d as given).
// Written always in the same order and spelling, so that equal settings give equal text.
[[nodiscard]] std::string report_options(const DocumentSettings& settings,
                                         const OutputChoice& output);
// The same for a run's options.
[[nodiscard]] inline std::string report_options(const ConversionOptions& options) {
    return report_options(options, options);
}

// What Pravel checks of a converted file's declaration at `level` (document/level_claims.h):
// "structure-tree" for the PDF/UA levels (refused without one), "pdfa1-conformance" for PDF/A-1
// (conformance A only with a structure tree, else B); none for the other levels.
[[nodiscard]] std::vector<std::string> level_checks(const std::string& level);

// The reason a failed outcome's lines give, without its tag: the first tagged line that does not
// come from the process layer (how the office ended is in the cause). Empty when none.
[[nodiscard]] std::string outcome_reason(const std::string& lines);

// The report line of `outcome` (newline included). `input` is the input's size and SHA-256 (read
// before the conversion, or now; nothing when it cannot be read); the placed PDF's size, SHA-256
// and facts are read now, from the file (the first part's, for a PDF cut into parts, whose
// parts "output_parts" then lists in order, as "output" names a file).
[[nodiscard]] std::string report_line(const DocumentOutcome& outcome, const ReportContext& context,
                                      double seconds, const std::optional<FileDigest>& input);

}  // namespace pravel
