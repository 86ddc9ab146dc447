#include "convert/driver.h"

#include <strings.h>

#include <boost/process/environment.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "common/file_io.h"
#include "common/file_lock.h"
#include "common/file_move.h"
#include "common/output_naming.h"
#include "common/temp_files.h"
#include "convert/document_report.h"
#include "convert/level_claims.h"
#include "convert/office_locale.h"
#include "convert/office_url.h"
#include "convert/payload.h"
#include "convert/sandbox_profile.h"
#include "convert/temporary_pdf.h"
#include "exec/exec_cli.h"
#include "exec/office_lookup.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr const char* kMacroUrl =
    "vnd.sun.star.script:loConvert.py$LoConvert?language=Python&location=user";
constexpr const char* kPayloadVariable = "ZELVAR_LIBREOFFICE_PAYLOAD";
constexpr std::chrono::seconds kOfficeTimeLimit{3600};
constexpr std::string_view kPdfExtension = ".pdf";
constexpr const char* kSandboxLockName = "pravel.lock";

// Where one document's PDF goes: directory / stem + extension, or a numbered variant of it.
struct OutputName {
    fs::path directory;
    std::string stem;
    std::string extension;
};

bool ends_with_pdf(const std::string& name) {
    const std::size_t n = kPdfExtension.size();
    return name.size() >= n &&
           strcasecmp(name.c_str() + name.size() - n, kPdfExtension.data()) == 0;
}

// The input's stem beside the input (or in -p), or the name given with -d, whose directory
// part lies below that directory. The directory stays as the user gave it (empty for the
// current one), so that the path written can be shown that way.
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

// The name an overwrite replaces; empty without -w.
fs::path replaced_name(const ConversionOptions& options, const OutputName& name) {
    if (!options.overwrite) return {};
    return name.directory / (name.stem + name.extension);
}

// Moves the finished PDF to its name and returns that; nothing (after the move's own line) when
// it could not. Without overwrite, a name that another process takes between the test and the
// move is never replaced: the next free numbered name is used.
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

// The office's own temporary folder, inside the sandbox so that what the office leaves there
// goes with the sandbox; for a kept --sandbox it is made per run and removed after it. None
// when it cannot be made: the office then uses the usual one.
void make_office_temporary_directory(std::optional<TempDirectory>& directory,
                                     const std::string& sandbox_dir) {
    try {
        directory.emplace(fs::absolute(sandbox_dir), "tmp.", RemovalTrace::quiet);
    } catch (const std::exception&) {
        directory.reset();
    }
}

// Runs the office on one payload; the result goes into the trace and into the reason for a
// missing PDF, since the temporary PDF alone decides whether the document was converted.
ExecOutcome run_office(const std::string& office, const std::string& installation_argument,
                       const fs::path& payload_path, const std::optional<TempDirectory>& tmp) {
    boost::process::environment environment = boost::this_process::environment();
    // Not operator[]: Boost 1.74's lookup behind it reads past the end of entries shorter than
    // the name.
    environment.set(kPayloadVariable, payload_path.string());
    use_utf8_character_set(environment);
    if (tmp) environment.set("TMPDIR", tmp->path().string());
    const ExecOutcome outcome = exec_cli_with_outcome(
        office, {"--headless", installation_argument, kMacroUrl}, environment, kOfficeTimeLimit);
    if (is_trace_enabled()) {
        std::cerr << kConvertTag << "exec_cli returned " << outcome.result << std::endl;
    }
    return outcome;
}

// One profile serves one office at a time: a second office on it fails to start. Runs that share
// a --sandbox take turns. Where no lock can be made (e.g. a sandbox that cannot be written) the
// run goes on unlocked and meets the profile's own errors.
FileLock lock_sandbox(const std::string& sandbox_dir) {
    std::error_code ignored;
    fs::create_directories(sandbox_dir, ignored);
    return FileLock(fs::path(sandbox_dir) / kSandboxLockName, [&] {
        std::cerr << kConvertTag << "waiting for another run to finish with the sandbox "
                  << fs::path(sandbox_dir) << std::endl;
    });
}

}  // namespace

int convert_documents(ConversionOptions& options, const std::string& sandbox_dir) {
    const FileLock sandbox_lock = lock_sandbox(sandbox_dir);
    const int profile = prepare_sandbox_profile(sandbox_dir);
    if (profile != kExitSuccess) return profile;
    std::optional<TempDirectory> office_tmp;
    make_office_temporary_directory(office_tmp, sandbox_dir);

    for (const std::string& input_file : options.input_files) {
        const fs::path input = input_file;
        check_input_file(input);
        if (!check_input_is_not_directory(input_file)) return kExitNoPdf;
        const OutputName name = choose_output_name(options, input);
        if (!check_output_folder(name.directory, replaced_name(options, name))) {
            return kExitNoPdf;
        }

        const std::string installation_argument =
            "-env:UserInstallation=" + installation_url(sandbox_dir);
        if (is_trace_enabled()) {
            std::cerr << kConvertTag << "using " << installation_argument
                      << " as a sandboxed userInstallation URL" << std::endl;
        }
        const std::string office = find_office_executable();
        if (office.empty()) return kExitNoOffice;
        if (is_trace_enabled()) {
            std::cerr << kConvertTag << "loConvert - using " << office << std::endl;
        }

        const TempFile payload(sandbox_dir, "payload.", ".json");
        options.temp_output_pdf.clear();
        (void)write_payload(options, payload.path(), input_file);
        if (is_trace_enabled()) {
            std::cerr << kConvertTag << "content of " << payload.path() << std::endl;
            dump_file_to_trace(payload.path());
        }
        // The office creates these two; whatever of them is left goes at the end of the turn.
        const ScratchPath temporary_pdf(options.temp_output_pdf);
        const ScratchPath result_file(macro_result_path(options.temp_output_pdf));
        const ExecOutcome office_run =
            run_office(office, installation_argument, payload.path(), office_tmp);
        const OfficeRunReport report{input_file, options.page_range,
                                     take_macro_result(options.temp_output_pdf), office_run,
                                     kOfficeTimeLimit};

        if (!fs::exists(options.temp_output_pdf)) {
            print_failure_reason(report);
            std::cerr << kConvertTag << "macro did not create temporary " << options.temp_output_pdf
                      << std::endl;
            return kExitNoPdf;
        }
        // A truncated PDF must not pass for a converted document.
        if (!is_complete_pdf(options.temp_output_pdf)) {
            print_failure_reason(report);
            std::cerr << kConvertTag << "macro left an incomplete temporary "
                      << options.temp_output_pdf << std::endl;
            std::error_code ignored;
            fs::remove(options.temp_output_pdf, ignored);
            return kExitNoPdf;
        }
        // The refused file goes with the temporary PDF's scratch path.
        if (!claims_only_what_it_meets(options, input_file, options.temp_output_pdf)) {
            return kExitNoPdf;
        }
        const std::optional<fs::path> written =
            move_into_place(options, name, options.temp_output_pdf);
        if (!written) return kExitNoPdf;
        std::cerr << kConvertTag << written_line(input_file, *written) << std::endl;
    }
    return kExitSuccess;
}

}  // namespace pravel
