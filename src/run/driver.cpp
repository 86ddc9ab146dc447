#include "run/driver.h"

#include "exec/office_lookup.h"
#include "office/confinement.h"
#include "run/batch_run.h"
#include "run/client_run.h"
#include "run/progress_line.h"
#include "run/run_report.h"
#include "trace/trace.h"

namespace pravel {

int convert_documents(const ConversionOptions& options, const std::string& sandbox_dir) {
    PrintingReporter reporter(options.quiet ? ReportedLines::results : ReportedLines::all);
    return convert_documents(options, sandbox_dir, reporter);
}

int convert_documents(const ConversionOptions& options, const std::string& sandbox_dir,
                      RunReporter& reporter) {
    ProgressLine progress(options.input_files.size(), ProgressDrawing::on_terminal);
    // A server converts; the documents' files stay here, their scratch files in the sandbox.
    if (!options.server.empty()) {
        return convert_through_server(options, sandbox_dir, reporter, &progress);
    }
    BatchSettings settings;
    settings.progress = &progress;
    settings.time_limit = options.time_limit;
    settings.max_memory = options.max_memory;
    const auto confined = [&options](const std::string& office) {
        return options.no_local_links ? set_up_confinement(office, kConvertTag) : Confinement{};
    };
    if (options.jobs > 0) {
        // The profiles of the offices lie below the sandbox, which itself stays unused.
        settings.offices = options.jobs;
        const std::string office = find_office_executable();
        settings.confinement = confined(office);
        return convert_in_batches(options, sandbox_dir, office, settings, reporter);
    }
    // Without --jobs: one office at a time in the sandbox itself, its output live.
    settings.starts = StartsPerOffice::one_live_document;
    // The office's own lines go through this process while a progress line may stand, so that
    // none is written onto it.
    if (options.quiet) {
        settings.live_output = ChildOutput::dropped;
    } else if (progress.draws()) {
        settings.live_output = ChildOutput::relayed;
    }
    settings.confinement = confined(std::string());
    return convert_in_batches(options, sandbox_dir, std::string(), settings, reporter);
}

}  // namespace pravel
