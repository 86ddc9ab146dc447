#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "exec/exec_cli.h"

namespace pravel {

// The steps that tell the user what became of one document. Inputs are named as the user gave
// them; the printed lines carry the convert tag.

// The line "'dir' is a directory" (tagged, with its newline) when the input is a directory: no
// office is started for it. Empty otherwise.
[[nodiscard]] std::string directory_refusal(const std::string& input);

// A tagged line of the document steps as an answer shows it: without its tag ("Pravel [convert] ",
// "Pravel [exec_cli] ") and its newline.
[[nodiscard]] std::string untagged(std::string line);

// The line naming what the input is ("'x.odt' is a named pipe (FIFO), not a file"; tagged, with
// its newline) when it is neither a regular file (followed through links) nor a directory: a
// pipe, device or socket would give the office no document, and a read of it could block for
// ever. No office is started for it. Empty otherwise.
[[nodiscard]] std::string regular_file_refusal(const std::string& input);

// A size as the reason lines give it: "512 MiB", "2.0 GiB", "300 KiB", "17 bytes".
[[nodiscard]] std::string size_in_words(std::uint64_t bytes);

// A line naming the folder and suggesting -p (tagged, with its newline) when `folder` (empty: the
// current directory) cannot take a new file; empty when it can. `replaced` is the file an
// overwrite would replace, empty without -w: a writable file there can still be overwritten in a
// folder closed to new files.
[[nodiscard]] std::string output_folder_refusal(const std::filesystem::path& folder,
                                                const std::filesystem::path& replaced);

// Where the macro leaves its result word for `temporary_pdf`: the same path with ".result".
[[nodiscard]] std::filesystem::path macro_result_path(const std::filesystem::path& temporary_pdf);

// The first word of the macro's result file for `temporary_pdf` ("exported", or the cause of a
// failure), which is removed; empty when there is none.
[[nodiscard]] std::string take_macro_result(const std::filesystem::path& temporary_pdf);

// What is known about a document's office run that left no complete PDF.
struct OfficeRunReport {
    std::string input;
    std::string page_range;    // as handed to the macro, "first-last"; empty for all pages
    std::string macro_result;  // take_macro_result's word
    ExecOutcome office;
    std::chrono::seconds time_limit{0};
    std::uint64_t memory_limit = 0;  // bytes, for office.result kExecOverMemory
};

// Why the run left no PDF, in words a user can act on (untagged); empty when nothing is known.
// The macro's cause wins over how the office ended.
// `temporary_folder`: where the PDF was to be written, which a full one names.
[[nodiscard]] std::string failure_reason(const OfficeRunReport& report,
                                         const std::filesystem::path& temporary_folder = {});

// One word for the same cause, for a caller that reads outcomes rather than lines: the macro's
// word ("password", also for "wrong-password": none of the passwords given opens it,
// "unreadable", "plain-text", "no-pages", "no-space": the PDF did not fit into the temporary
// folder, "export-failed"), else
// "memory-limit", "time-limit", "office-crashed" (ended by a signal), "office-failed" (ended with
// a code), "incomplete" (the macro exported, yet no whole PDF is there) or "not-converted".
[[nodiscard]] std::string failure_cause(const OfficeRunReport& report);

// failure_reason's line, tagged and with its newline, or empty; an input that the macro found
// unreadable but that is an encrypted Office package counts as password-protected.
[[nodiscard]] std::string failure_reason_line(const OfficeRunReport& report,
                                              const std::filesystem::path& temporary_folder = {});

// "input -> written", the paths as the user would type them.
[[nodiscard]] std::string written_line(const std::string& input,
                                       const std::filesystem::path& written);

}  // namespace pravel
