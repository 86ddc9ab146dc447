#pragma once

#include <optional>
#include <string>

#include "cli/conversion_options.h"
#include "common/run_names.h"
#include "document/document_steps.h"
#include "run/run_report.h"

namespace pravel {

// What an input that cannot be read does to the run.
enum class UnreadableInput {
    failed,  // the document fails, as every other failed check does
    thrown,  // its PravelException ends the run (the run without --jobs that does not keep going)
};

// A document's admission to a run: its output name, or the outcome of the check it failed.
struct Admission {
    std::optional<DocumentOutcome> failure;
    OutputName name;
    [[nodiscard]] bool admitted() const { return !failure; }
};

// The checks every document passes before an office or the server gets it (check_document),
// told as an outcome: a refusal fails with 10 and the cause "refused", an input that cannot be
// read (or an output folder that cannot be made) with its PravelException's status and the
// cause "input"; each failure's lines are its reason.
[[nodiscard]] Admission admit_document(const ConversionOptions& options, const std::string& input,
                                       const RunNames& names, UnreadableInput unreadable);

// The counter before a document's line in a run of `total` documents ("3/12 "), for document
// `index` (0-based).
[[nodiscard]] std::string run_counter(std::size_t index, std::size_t total);

}  // namespace pravel
