#include "run/driver.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "common/file_io.h"
#include "common/file_lock.h"
#include "common/run_names.h"
#include "common/temp_files.h"
#include "document/document_steps.h"
#include "document/payload.h"
#include "exec/exec_cli.h"
#include "exec/office_lookup.h"
#include "office/office_command.h"
#include "office/office_url.h"
#include "office/prepared_profile.h"
#include "office/sandbox_profile.h"
#include "run/batch_run.h"
#include "run/run_report.h"
#include "run/run_tally.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Runs the office on one payload; the result goes into the trace and into the reason for a
// missing PDF, since the temporary PDF alone decides whether the document was converted.
ExecOutcome run_office(const ConversionOptions& options, const std::string& office,
                       const std::string& installation_argument, const fs::path& payload_path,
                       const TempDirectory* tmp) {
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
    const ConversionOptions& options;
    const std::string& sandbox_dir;
    const TempDirectory* office_tmp;  // the office's TMPDIR, when it could be made
    bool seed;       // the profile is new: seed it from the prepared one before the first office
    RunNames names;  // never written onto: the inputs and what this run has written
    RunReporter& reporter;
};

// Tells the reporter and gives the status the document counts with.
int told(RunReporter& reporter, const DocumentOutcome& outcome) {
    reporter.document_done(outcome, "");
    return outcome.status;
}

int failed(SequentialRun& run, const std::string& input, int status, std::string cause,
           std::string lines) {
    return told(
        run.reporter,
        DocumentOutcome{input, status, std::move(cause), std::move(lines), std::nullopt, {}});
}

// One document, from the input checks to the PDF in place, told to the reporter while its files
// are still there (their removal comes after in the trace): kExitSuccess, kExitNoPdf or
// kExitNoOffice; the checks of the input and of the output directory may throw PravelException.
int convert_document(SequentialRun& run, const std::string& input_file) {
    const ConversionOptions& options = run.options;
    const std::string& sandbox_dir = run.sandbox_dir;
    const DocumentCheck check = check_document(options, input_file, run.names);
    if (!check.passed()) return failed(run, input_file, kExitNoPdf, "refused", check.refusal);

    const std::string installation_argument =
        "-env:UserInstallation=" + installation_url(sandbox_dir);
    if (is_trace_enabled()) {
        std::cerr << kConvertTag << "using " << installation_argument
                  << " as a sandboxed userInstallation URL" << std::endl;
    }
    const std::string office = find_office_executable();
    if (office.empty()) return failed(run, input_file, kExitNoOffice, "no-office", "");
    if (is_trace_enabled()) {
        std::cerr << kConvertTag << "loConvert - using " << office << std::endl;
    }

    const TempFile payload(sandbox_dir, "payload.", ".json");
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
    const ScratchPath temporary_pdf(temporary_pdf_path(payload.path()));
    const ScratchPath result_file(macro_result_path(temporary_pdf.path()));
    const ScratchPath fonts_file(named_fonts_path(temporary_pdf.path()));
    const ExecOutcome office_run =
        run_office(options, office, installation_argument, payload.path(), run.office_tmp);
    const OfficeRunReport report{
        input_file, options.page_range, take_macro_result(temporary_pdf.path()),
        office_run, options.time_limit, options.max_memory};
    const PdfVerdict verdict = judge_temporary_pdf(report, temporary_pdf.path());
    if (!verdict.complete) return failed(run, input_file, kExitNoPdf, verdict.cause, verdict.lines);
    // A file the checks refuse goes with the temporary PDF's scratch path.
    Placement placement =
        place_document(options, input_file, check.name, temporary_pdf.path(), run.names);
    DocumentOutcome outcome{input_file,
                            kExitSuccess,
                            "converted",
                            std::move(placement.lines),
                            std::move(placement.written),
                            std::move(placement.replaced_fonts)};
    if (!outcome.placed) {
        outcome.status = kExitNoPdf;
        outcome.cause = placement.cause == "font-replaced" ? placement.cause : "not-placed";
    }
    return told(run.reporter, outcome);
}

// Each document in turn; a failed one ends the run, unless it keeps going: then only no office
// to be found (35) and errors outside PravelException (an office that cannot be started) do.
int convert_each(SequentialRun& run) {
    const KeepGoing keep_going = run.options.keep_going ? KeepGoing::yes : KeepGoing::no;
    RunTally tally;
    for (const std::string& input_file : run.options.input_files) {
        int status = kExitSuccess;
        if (keep_going == KeepGoing::no) {
            status = convert_document(run, input_file);
        } else {
            try {
                status = convert_document(run, input_file);
            } catch (const PravelException& e) {
                status = failed(run, input_file, e.exit_code, "input", e.message + "\n");
            }
        }
        if (const std::optional<int> end = tally.record(input_file, status, keep_going)) {
            return *end;
        }
    }
    return tally.finish(keep_going);
}

}  // namespace

int convert_documents(const ConversionOptions& options, const std::string& sandbox_dir) {
    PrintingReporter reporter;
    return convert_documents(options, sandbox_dir, reporter);
}

int convert_documents(const ConversionOptions& options, const std::string& sandbox_dir,
                      RunReporter& reporter) {
    if (options.jobs > 0) {
        // The profiles of the offices lie below the sandbox, which itself stays unused.
        BatchSettings settings;
        settings.offices = options.jobs;
        settings.time_limit = options.time_limit;
        settings.max_memory = options.max_memory;
        return convert_in_batches(options, sandbox_dir, find_office_executable(), settings,
                                  reporter);
    }
    const std::unique_ptr<FileLock> sandbox_lock = lock_sandbox(sandbox_dir);
    // A new profile is seeded from the prepared one when the first office is about to start.
    const bool new_profile = !fs::exists(fs::path(sandbox_dir) / "user");
    const int profile = prepare_sandbox_profile(sandbox_dir);
    if (profile != kExitSuccess) return profile;
    const std::unique_ptr<TempDirectory> office_tmp = make_office_temporary_directory(sandbox_dir);
    SequentialRun run{
        options, sandbox_dir, office_tmp.get(), new_profile, RunNames(options.input_files),
        reporter};
    return convert_each(run);
}

}  // namespace pravel
