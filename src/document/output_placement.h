#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/conversion_options.h"
#include "common/run_names.h"

namespace pravel {

// Where one document's PDF goes: directory / stem + extension, or a numbered variant of it.
struct OutputName {
    std::filesystem::path directory;
    std::string stem;
    std::string extension;
};

// The input's stem beside the input (or in -p), or the name given with -d, whose directory part
// lies below that directory. The directory stays as the user gave it (empty for the current
// one), so that the path written can be shown that way. Creates the directories; throws
// PravelException (10) when it cannot.
[[nodiscard]] OutputName choose_output_name(const ConversionOptions& options,
                                            const std::filesystem::path& input);

// The name an overwrite replaces; empty without -w, and empty when that name is an input of the
// run or was written by it earlier (such a document gets a numbered name instead).
[[nodiscard]] std::filesystem::path replaced_name(const ConversionOptions& options,
                                                  const OutputName& name, const RunNames& names);

// A line naming it (tagged, with its newline) when the output the document would get now cannot
// be written there: a file name too long for its file system, or a -w target that is a directory
// or that the file system will not let be replaced; empty otherwise. For the checks before the
// office starts.
[[nodiscard]] std::string output_target_refusal(const ConversionOptions& options,
                                                const OutputName& name, const RunNames& names);

// Moves the finished PDF to its name, records that name in `names` and returns it; nothing when
// it could not. The move's lines (why it failed, or that the temporary file stayed) are appended
// to `lines` (tagged, each with its newline), after what the caller holds there. An
// overwrite replaces atomically or not at all (common/atomic_replace.h). Otherwise a name that
// another process takes between the test and the move is never replaced: the next free numbered
// name is used.
[[nodiscard]] std::optional<std::filesystem::path> move_into_place(
    const ConversionOptions& options, const OutputName& name,
    const std::filesystem::path& temporary_pdf, RunNames& names, std::string& lines);

}  // namespace pravel
