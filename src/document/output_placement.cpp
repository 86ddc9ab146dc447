/*
 * Works out the name a document's PDF gets and moves the finished file there. choose_output_name
 * splits the name into directory, stem and extension, which the other functions join again.
 * output_target_refusal and move_into_place both pick their target through replaced_name and
 * free_name, so the early check looks at the name the move would take if nothing changes in
 * between. The RunNames they share ties a run's documents together: a name is claimed once its
 * move has succeeded, and from then on it is neither replaced nor handed out again.
 */
#include "document/output_placement.h"

#include <strings.h>
#include <unistd.h>

#include <iostream>
#include <string_view>

#include "common/atomic_replace.h"
#include "common/file_io.h"
#include "common/file_move.h"
#include "common/output_naming.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr std::string_view kPdfExtension = ".pdf";

bool ends_with_pdf(const std::string& name) {
    const std::size_t n = kPdfExtension.size();
    // strcasecmp needs terminated strings: kPdfExtension views a whole literal, so its data() ends
    // in a null byte.
    return name.size() >= n &&
           strcasecmp(name.c_str() + name.size() - n, kPdfExtension.data()) == 0;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The first numbered (or plain) name from `index` on that is free and not one of the run's own.
fs::path free_name(const OutputName& name, const RunNames& names, int& index) {
    // `index` belongs to the caller, so the steps past claimed names still count when the caller
    // asks again.
    for (;; ++index) {
        const fs::path candidate =
            unique_output_path(name.directory, name.stem, name.extension, index);
        if (!names.is_claimed(candidate)) return candidate;
    }
}

// Measures only the last part of the path, in bytes, so a name with multibyte characters reaches
// the limit with fewer letters.
bool fits_file_system(const fs::path& path) {
    const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both on an error and when there is no fixed limit; 255 bytes then serves
    // as the limit.
    if (longest <= 0) longest = 255;
    return path.filename().string().size() <= static_cast<std::size_t>(longest);
}

}  // namespace

OutputName choose_output_name(const ConversionOptions& options, const fs::path& input) {
    fs::path directory = options.output_path;
    if (directory.empty()) directory = input.parent_path();
    ensure_target_directory(directory.empty() ? fs::path(".") : directory);

    // With -p out and -d sub/report.PDF the result is out/sub, "report" and ".PDF"; -d report.v2
    // keeps the whole "report.v2" as the stem and gets ".pdf".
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

fs::path replaced_name(const ConversionOptions& options, const OutputName& name,
                       const RunNames& names) {
    if (!options.overwrite) return {};
    const fs::path target = name.directory / (name.stem + name.extension);
    if (names.is_claimed(target)) return {};
    return target;
}

std::string output_target_refusal(const ConversionOptions& options, const OutputName& name,
                                  const RunNames& names) {
    const fs::path replaced = replaced_name(options, name, names);
    int index = 0;
    // The length is tested on the name really picked, since a number added to it can make it
    // longer than the plain one.
    const fs::path target = replaced.empty() ? free_name(name, names, index) : replaced;
    if (!fits_file_system(target)) {
        return std::string(kConvertTag) + "the output name " + quoted(target) +
               " is too long for its file system\n";
    }
    // A free name replaces nothing, so the obstacles to a replacement matter only for an
    // overwrite.
    if (replaced.empty()) return {};
    const std::string obstacle = replace_obstacle(replaced);
    if (obstacle.empty()) return {};
    return std::string(kConvertTag) + "cannot replace " + quoted(replaced) + ": " + obstacle + "\n";
}

std::optional<fs::path> move_into_place(const ConversionOptions& options, const OutputName& name,
                                        const fs::path& temporary_pdf, RunNames& names,
                                        std::string& lines) {
    const fs::path replaced = replaced_name(options, name, names);
    if (!replaced.empty()) {
        // A failed overwrite ends here without falling back to a numbered name, and the target
        // stays unclaimed.
        if (!replace_atomically(temporary_pdf, replaced, lines)) return std::nullopt;
        names.claim(replaced);
        return replaced;
    }
    // A name can be taken although it tested free (a dangling link, another process): go on
    // with the next one.
    for (int index = 0;; ++index) {
        const fs::path target = free_name(name, names, index);
        const MoveOutcome outcome = move_file_no_replace(temporary_pdf, target, lines);
        if (outcome == MoveOutcome::moved) {
            names.claim(target);
            return target;
        }
        // Any outcome but moved or failed means the name was taken: the loop raises `index` and
        // tries a later one. A failure would not be cured by another name, so it ends the search.
        if (outcome == MoveOutcome::failed) return std::nullopt;
    }
}

}  // namespace pravel
