#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/conversion_options.h"
#include "exec/exec_cli.h"
#include "office/confinement.h"
#include "office/office_command.h"
#include "run/progress_line.h"
#include "run/run_report.h"

namespace pravel {

// What one start of an office converts.
enum class StartsPerOffice { lists, one_live_document };

struct BatchSettings {
    int offices = 1;  // at most this many offices at once
    std::chrono::seconds time_limit = ConversionOptions().time_limit;  // per document
    std::uint64_t max_memory = 0;  // bytes an office's process tree may hold; 0: no bound
    // An office is started afresh after this many documents: a long-lived office grows.
    std::size_t documents_per_office = 40;
    // one_live_document, the run without --jobs: one office in the sandbox itself (no office-K
    // below it), started on each document's own payload once the documents before it have been
    // told, its output live with exec_cli's lines (office/live_office.h), no counter before the
    // "->" line; the office is looked up at each start (`office` is not used) and the profile,
    // when new, seeded at the first. An input that cannot be read ends the run by its
    // PravelException unless it keeps going. `offices` and `documents_per_office` are then 1.
    StartsPerOffice starts = StartsPerOffice::lists;
    // With one_live_document: where the office's output goes (its own lines and the macro's).
    ChildOutput live_output = ChildOutput::shared;
    // The line that shows which document converts; none when null.
    ProgressLine* progress = nullptr;
    // --no-local-links: each office confined to its profile and its documents.
    Confinement confinement;
};

// Converts options.input_files with up to settings.offices offices at once, each converting many
// documents per start in a profile of its own (sandbox_root/office-1, office-2, ...), or, with
// one_live_document, one document per start of one office in sandbox_root itself. The result
// is that of convert_documents: the same PDFs under the same names, claimed in command-line order;
// without options.keep_going the first failing document in command-line order ends the run with
// its status, and no later document's PDF is placed or left behind. A document whose office
// crashed, hung or failed while converting others before it is converted again alone in a fresh
// office; only a failure there (or at the start of an office) counts as its own. `office` is the
// office to run, empty when none was found (the run then ends with 35 where the first office
// would start). Each document's outcome goes to `reporter` at its place in command-line order.
[[nodiscard]] int convert_in_batches(const ConversionOptions& options,
                                     const std::filesystem::path& sandbox_root,
                                     const std::string& office, const BatchSettings& settings,
                                     RunReporter& reporter);

}  // namespace pravel
