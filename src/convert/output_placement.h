#pragma once

#include <filesystem>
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
// lies below that directory. Creates the directories; throws PravelException (10) when it cannot.
[[nodiscard]] OutputName choose_output_name(const ConversionOptions& options,
                                            const std::filesystem::path& input);

// Moves the finished PDF to its name (replacing only with -w) and returns the path written, or an
// empty path (after the move's own line) when it could not be moved.
[[nodiscard]] std::filesystem::path move_into_place(const ConversionOptions& options,
                                                    const OutputName& name,
                                                    const std::filesystem::path& temporary_pdf);

}  // namespace pravel
