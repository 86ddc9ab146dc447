#include <filesystem>
#include <iostream>

#include "cli/command_line_parser.h"
#include "common/interrupt_removal.h"
#include "common/temp_files.h"
#include "exec/interrupts.h"
#include "exec/process_children.h"
#include "pravel_version.h"
#include "run/progress_line.h"
#include "run/recorded_run.h"
#include "run/run_passwords.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

using pravel::PravelException;

namespace {

// After an interrupt: the temporary files go, then one line says how far the run got.
void clean_up_after_interrupt() noexcept {
    pravel::remove_paths_for_interrupt();
    pravel::write_interrupted_line();
}

int convert_in_sandbox(const pravel::ConversionOptions& options) {
    // The report files are settled before anything else is made.
    pravel::RecordedRun run(options);
    if (!options.sandbox_dir.empty()) {
        const pravel::ProcessChildren children;
        return run.convert(options.sandbox_dir);
    }
    // The sandbox holds a lock for as long as this run lives, so that a later run can remove it
    // should this one be killed; this run removes those of earlier runs that were.
    const std::string prefix = "loffice-sandbox";
    const std::filesystem::path base = pravel::system_temporary_directory();
    (void)pravel::remove_directories_of_ended_owners(base, prefix);
    // The temporary sandbox lives exactly as long as the conversion, also when it throws.
    const pravel::TempDirectory sandbox(base, prefix, pravel::RemovalTrace::traced,
                                        pravel::OwnerLock::held);
    pravel::trace_line(pravel::kMainTag, "using ", sandbox.path(),
                       " as an isolated userInstallation folder");
    // What the offices leave running ends before the sandbox goes.
    const pravel::ProcessChildren children;
    return run.convert(sandbox.path().string());
}

int run(int argc, char** argv) {
    std::cout << pravel::kVersionBanner << std::endl;

    pravel::CommandLineParser parser(argc, argv);
    try {
        parser.parse_command_line();
    } catch (const PravelException& e) {
        std::cerr << parser.notes() << std::flush;
        parser.print_usage();
        std::cerr << e.message << std::endl;
        return e.exit_code;
    } catch (const std::exception& e) {
        std::cerr << parser.notes() << e.what() << std::endl;
        return pravel::kExitOther;
    }
    std::cerr << parser.notes() << std::flush;

    // The banner, printed above, is all that --version asks for.
    switch (parser.action()) {
        case pravel::CommandLineAction::print_help:
            parser.print_usage();
            return pravel::kExitSuccess;
        case pravel::CommandLineAction::print_reference:
            pravel::CommandLineParser::print_reference();
            return pravel::kExitSuccess;
        case pravel::CommandLineAction::print_version:
            return pravel::kExitSuccess;
        case pravel::CommandLineAction::convert:
            break;
    }

    try {
        pravel::ConversionOptions options = parser.options();
        // The carrier of the passwords lives as long as the run.
        const pravel::RunPasswords passwords = pravel::prepare_run_passwords(options);
        if (passwords.failed()) {
            std::cerr << passwords.lines << std::flush;
            return passwords.status;
        }
        return convert_in_sandbox(options);
    } catch (const PravelException& e) {
        std::cerr << e.message << std::endl;
        return e.exit_code;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return pravel::kExitOther;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // First, before any thread exists: SIGINT, SIGTERM and SIGHUP end the offices and remove the
    // temporary files, then the process ends by the same signal.
    pravel::install_interrupt_handling(&clean_up_after_interrupt);
    const int status = run(argc, argv);
    // A normal end must not overtake the clean-up after a signal that has just arrived.
    pravel::wait_while_interrupted();
    return status;
}
