#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/conversion_options.h"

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

// The name an overwrite replaces; empty without -w.
[[nodiscard]] std::filesystem::path replaced_name(const ConversionOptions& options,
                                                  const OutputName& name);

// Moves the finished PDF to its name and returns that; nothing (after the move's own line) when
// it could not. Without overwrite, a name that another process takes between the test and the
// move is never replaced: the next free numbered name is used.
[[nodiscard]] std::optional<std::filesystem::path> move_into_place(
    const ConversionOptions& options, const OutputName& name,
    const std::filesystem::path& temporary_pdf);

}  // namespace pravel
