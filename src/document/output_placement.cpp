#include "document/output_placement.h"

#include <strings.h>

#include <string_view>

#include "common/file_io.h"
#include "common/file_move.h"
#include "common/output_naming.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr std::string_view kPdfExtension = ".pdf";

bool ends_with_pdf(const std::string& name) {
    const std::size_t n = kPdfExtension.size();
    return name.size() >= n &&
           strcasecmp(name.c_str() + name.size() - n, kPdfExtension.data()) == 0;
}

}  // namespace

OutputName choose_output_name(const ConversionOptions& options, const fs::path& input) {
    fs::path directory = options.output_path;
    if (directory.empty()) directory = input.parent_path();
    ensure_target_directory(directory.empty() ? fs::path(".") : directory);

    OutputName name{directory, input.stem().string(), std::string(kPdfExtension)};
    if (options.output_name.empty()) return name;

    // An absolute -d names the file itself: appending an absolute path replaces -p.
    const fs::path given = options.output_name;
    std::string file_name = given.filename().string();
    // "." and ".." (alone or as the last part) name only a directory, like a trailing slash.
    if (file_name == "." || file_name == "..") {
        name.directory = directory / given;
        ensure_target_directory(name.directory);
        return name;
    }
    if (given.has_parent_path()) {
        name.directory = directory / given.parent_path();
        ensure_target_directory(name.directory);
    }
    if (file_name.empty()) return name;  // only a directory was given: keep the stem
    if (ends_with_pdf(file_name)) {
        // Keep the extension's letter case as given.
        const std::size_t stem_length = file_name.size() - kPdfExtension.size();
        name.extension = file_name.substr(stem_length);
        file_name.erase(stem_length);
    }
    name.stem = file_name;
    return name;
}

fs::path replaced_name(const ConversionOptions& options, const OutputName& name) {
    if (!options.overwrite) return {};
    return name.directory / (name.stem + name.extension);
}

std::optional<fs::path> move_into_place(const ConversionOptions& options, const OutputName& name,
                                        const fs::path& temporary_pdf) {
    if (options.overwrite) {
        const fs::path target = replaced_name(options, name);
        if (!move_file(temporary_pdf, target, fs::copy_options::none)) return std::nullopt;
        return target;
    }
    // A name can be taken although it tested free (a dangling link, another process): go on
    // with the next one.
    for (int index = 0;; ++index) {
        const fs::path target =
            unique_output_path(name.directory, name.stem, name.extension, index);
        const MoveOutcome outcome = move_file_no_replace(temporary_pdf, target);
        if (outcome == MoveOutcome::moved) return target;
        if (outcome == MoveOutcome::failed) return std::nullopt;
    }
}

}  // namespace pravel
