#include "convert/driver.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "common/file_io.h"
#include "common/file_lock.h"
#include "common/run_names.h"
#include "common/temp_files.h"
#include "convert/batch_run.h"
#include "convert/document_checks.h"
#include "convert/document_report.h"
#include "convert/level_claims.h"
#include "convert/office_command.h"
#include "convert/office_url.h"
#include "convert/output_placement.h"
#include "convert/payload.h"
#include "convert/prepared_profile.h"
#include "convert/run_tally.h"
#include "convert/sandbox_profile.h"
#include "convert/temporary_pdf.h"
#include "exec/exec_cli.h"
#include "exec/office_lookup.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Runs the office on one payload; the result goes into the trace and into the reason for a
// missing PDF, since the temporary PDF alone decides whether the document was converted.
ExecOutcome run_office(const ConversionOptions& options, const std::string& office,
                       const std::string& installation_argument, const fs::path& payload_path,
                       const std::optional<TempDirectory>& tmp) {
    const ExecOutcome outcome =
        exec_cli_with_outcome(office, {"--headless", installation_argument, kMacroUrl},
                              office_environment(payload_path, tmp ? tmp->path() : fs::path()),
                              options.time_limit, options.max_memory);
    if (is_trace_enabled()) {
        std::cerr << kConvertTag << "exec_cli returned " << outcome.result << std::endl;
    }
    return outcome;
}

// What the documents of one run share, one after the other in one profile.
struct SequentialRun {
    ConversionOptions& options;
    const std::string& sandbox_dir;
    const std::optional<TempDirectory>& office_tmp;
    bool seed;       // the profile is new: seed it from the prepared one before the first office
    RunNames names;  // never written onto: the inputs and what this run has written
};

// One document, from the input checks to the PDF in place: kExitSuccess, kExitNoPdf or
// kExitNoOffice; the checks of the input and of the output directory may throw PravelException.
int convert_document(SequentialRun& run, const std::string& input_file) {
    ConversionOptions& options = run.options;
    const std::string& sandbox_dir = run.sandbox_dir;
    const fs::path input = input_file;
    check_input_file(input);
    if (!check_input_is_not_directory(input_file)) return kExitNoPdf;
    if (!check_input_is_regular_file(input_file)) return kExitNoPdf;
    if (!check_document_contents(options, input_file)) return kExitNoPdf;
    const OutputName name = choose_output_name(options, input);
    if (!check_output_folder(name.directory, replaced_name(options, name, run.names))) {
        return kExitNoPdf;
    }
    if (!check_output_target(options, name, run.names)) return kExitNoPdf;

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
    if (run.seed) {
        seed_profile(sandbox_dir, office);
        run.seed = false;
    }
    // The office creates these two; whatever of them is left goes at the end of the turn.
    const ScratchPath temporary_pdf(options.temp_output_pdf);
    const ScratchPath result_file(macro_result_path(options.temp_output_pdf));
    const ExecOutcome office_run =
        run_office(options, office, installation_argument, payload.path(), run.office_tmp);
    const OfficeRunReport report{
        input_file, options.page_range, take_macro_result(options.temp_output_pdf),
        office_run, options.time_limit, options.max_memory};

    if (!fs::exists(options.temp_output_pdf)) {
        print_failure_reason(report);
        std::cerr << kConvertTag << "macro did not create temporary " << options.temp_output_pdf
                  << std::endl;
        return kExitNoPdf;
    }
    // A truncated PDF must not pass for a converted document.
    if (!is_complete_pdf(options.temp_output_pdf)) {
        print_failure_reason(report);
        std::cerr << kConvertTag << "macro left an incomplete temporary " << options.temp_output_pdf
                  << std::endl;
        std::error_code ignored;
        fs::remove(options.temp_output_pdf, ignored);
        return kExitNoPdf;
    }
    // The refused file goes with the temporary PDF's scratch path.
    if (!claims_only_what_it_meets(options, input_file, options.temp_output_pdf)) {
        return kExitNoPdf;
    }
    const std::optional<fs::path> written =
        move_into_place(options, name, options.temp_output_pdf, run.names);
    if (!written) return kExitNoPdf;
    std::cerr << kConvertTag << written_line(input_file, *written) << std::endl;
    return kExitSuccess;
}

// --keep-going without --jobs: the same steps, but a failed document is recorded and the next
// one tried. Only what concerns one document counts as its failure; no office to be found
// (35) and errors outside PravelException (an office that cannot be started) end the run.
int convert_each_keeping_going(SequentialRun& run) {
    RunTally tally;
    for (const std::string& input_file : run.options.input_files) {
        int status = kExitSuccess;
        try {
            status = convert_document(run, input_file);
        } catch (const PravelException& e) {
            std::cerr << e.message << std::endl;
            status = e.exit_code;
        }
        if (status == kExitNoOffice) return status;
        if (status == kExitSuccess) {
            tally.add_converted();
        } else {
            tally.add_failed(input_file, status);
        }
    }
    tally.print_summary();
    return tally.status();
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

}  // namespace

int convert_documents(ConversionOptions& options, const std::string& sandbox_dir) {
    if (options.jobs > 0) {
        // The profiles of the offices lie below the sandbox, which itself stays unused.
        BatchSettings settings;
        settings.offices = options.jobs;
        settings.time_limit = options.time_limit;
        settings.max_memory = options.max_memory;
        return convert_in_batches(options, sandbox_dir, find_office_executable(), settings);
    }
    const std::unique_ptr<FileLock> sandbox_lock = lock_sandbox(sandbox_dir);
    // A new profile is seeded from the prepared one when the first office is about to start.
    const bool new_profile = !fs::exists(fs::path(sandbox_dir) / "user");
    const int profile = prepare_sandbox_profile(sandbox_dir);
    if (profile != kExitSuccess) return profile;
    std::optional<TempDirectory> office_tmp;
    make_office_temporary_directory(office_tmp, sandbox_dir);

    SequentialRun run{options, sandbox_dir, office_tmp, new_profile, RunNames(options.input_files)};
    if (options.keep_going) return convert_each_keeping_going(run);
    for (const std::string& input_file : options.input_files) {
        const int status = convert_document(run, input_file);
        if (status != kExitSuccess) return status;
    }
    return kExitSuccess;
}

}  // namespace pravel
