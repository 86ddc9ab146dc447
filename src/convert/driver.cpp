#include "convert/driver.h"

#include <filesystem>
#include <iostream>

#include "common/file_io.h"
#include "common/temp_files.h"
#include "convert/batch_run.h"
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

// Runs the office on one payload; the result only goes into the trace, since the temporary PDF
// alone decides whether the document was converted.
void run_office(const std::string& office, const std::string& installation_argument,
                const fs::path& payload_path) {
    const int result = exec_cli(office, {"--headless", installation_argument, kMacroUrl},
                                office_environment(payload_path), kOfficeTimeLimit);
    if (is_trace_enabled()) {
        std::cerr << kConvertTag << "exec_cli returned " << result << std::endl;
    }
}

// One document, from the input check to the PDF in place: kExitSuccess, kExitNoPdf or
// kExitNoOffice; the checks of the input and of the output directory throw PravelException.
// With `seed` set, the new profile is first seeded from the prepared one (and `seed` cleared).
int convert_document(ConversionOptions& options, const std::string& sandbox_dir,
                     const std::string& input_file, bool& seed) {
    const fs::path input = input_file;
    check_input_file(input);
    const OutputName name = choose_output_name(options, input);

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
    if (seed) {
        seed_profile(sandbox_dir, office);
        seed = false;
    }
    run_office(office, installation_argument, payload.path());

    if (!fs::exists(options.temp_output_pdf)) {
        std::cerr << kConvertTag << "macro did not create temporary " << options.temp_output_pdf
                  << std::endl;
        return kExitNoPdf;
    }
    // A truncated PDF must not pass for a converted document.
    if (!is_complete_pdf(options.temp_output_pdf)) {
        std::cerr << kConvertTag << "macro left an incomplete temporary " << options.temp_output_pdf
                  << std::endl;
        std::error_code ignored;
        fs::remove(options.temp_output_pdf, ignored);
        return kExitNoPdf;
    }
    if (move_into_place(options, name, options.temp_output_pdf).empty()) return kExitNoPdf;
    return kExitSuccess;
}

// --keep-going without --jobs: the same steps, but a failed document is recorded and the next
// one tried. Only what concerns one document counts as its failure; no office to be found
// (35) and errors outside PravelException (an office that cannot be started) end the run.
int convert_each_keeping_going(ConversionOptions& options, const std::string& sandbox_dir,
                               bool& seed) {
    RunTally tally;
    for (const std::string& input_file : options.input_files) {
        int status = kExitSuccess;
        try {
            status = convert_document(options, sandbox_dir, input_file, seed);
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

}  // namespace

int convert_documents(ConversionOptions& options, const std::string& sandbox_dir) {
    if (options.jobs > 0) {
        // The profiles of the offices lie below the sandbox, which itself stays unused.
        BatchSettings settings;
        settings.offices = options.jobs;
        return convert_in_batches(options, sandbox_dir, find_office_executable(), settings);
    }
    const std::unique_ptr<FileLock> sandbox_lock = lock_sandbox(sandbox_dir);
    // A new profile is seeded from the prepared one when the first office is about to start.
    bool seed = !fs::exists(fs::path(sandbox_dir) / "user");
    const int profile = prepare_sandbox_profile(sandbox_dir);
    if (profile != kExitSuccess) return profile;
    if (options.keep_going) return convert_each_keeping_going(options, sandbox_dir, seed);

    for (const std::string& input_file : options.input_files) {
        const int status = convert_document(options, sandbox_dir, input_file, seed);
        if (status != kExitSuccess) return status;
    }
    return kExitSuccess;
}

}  // namespace pravel
