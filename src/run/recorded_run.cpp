#include "run/recorded_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/process/exception.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "common/sha256.h"
#include "document/document_report.h"
#include "exec/interrupts.h"
#include "exec/office_lookup.h"
#include "office/office_version.h"
#include "run/admission.h"
#include "run/driver.h"
#include "run/run_report.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void refuse(const std::string& text) {
    throw PravelException(std::string(kConvertTag) + text, kExitCommandLine);
}

std::string absolute_form(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

// What ended the run, for the line of the document it ended: a PravelException as an input's
// failure with no reason of its own (as main() prints its message); an office that was found
// but could not be started (boost::process::process_error, e.g. "execve failed: ...") as no
// office, its untagged line (the report's reason is a tagged line's) the reason.
Failure ending_failure(const PravelException& error) {
    Failure failure;
    failure.status = error.exit_code;
    failure.cause = "input";
    failure.lines = error.message;
    return failure;
}

Failure ending_failure(const boost::process::process_error& error) {
    Failure failure;
    failure.status = kExitOther;
    failure.cause = "no-office";
    failure.reason = error.what();
    failure.lines = failure.reason + "\n";
    return failure;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    return absolute_form(a) == absolute_form(b);
}

// One document of the command line: to be converted, or unchanged since the earlier run.
struct Planned {
    std::string input;
    std::optional<FileDigest> digest;  // read before the run when --resume needs it
    std::optional<RecordedConversion> unchanged;
};

// Fed the outcomes of the documents that are converted (the command line's documents without
// the unchanged ones, in order); tells each one as the command line does, writes its report
// line, and tells the unchanged documents at their places between them.
class RecordingReporter : public RunReporter {
  public:
    RecordingReporter(const ConversionOptions& options, std::vector<Planned> plan, int report,
                      const ReportContext& context)
        : m_options(options),
          m_plan(std::move(plan)),
          m_report(report),
          m_context(context),
          m_printing(options.quiet ? ReportedLines::results : ReportedLines::all),
          m_last(Clock::now()) {}

    void document_done(const DocumentOutcome& outcome, const std::string& counter) override {
        tell_unchanged_before_next();
        const std::size_t index = m_next++;
        const std::string place = counter.empty() ? "" : counter_of(index);
        // The report first: a document the user has seen told is in the report.
        write_line(report_line(outcome, m_context, elapsed(), digest_of(index)));
        m_printing.document_done(outcome, place);
        // As run/run_tally.h decides: any failure ends the run without --keep-going, no office
        // to be found always.
        if (outcome.status == kExitNoOffice ||
            (outcome.status != kExitSuccess && !m_options.keep_going)) {
            m_ended = true;
        }
    }

    // The run has ended normally: the unchanged documents after the last converted one, unless
    // a failure ended the run before them.
    void finish() { tell_unchanged_before_next(); }

    // The run ends with `failure`, which the next document to be converted raised (an input that
    // cannot be read without --keep-going, an office that cannot be started): its line in the
    // report.
    void ended_by(const Failure& failure) {
        tell_unchanged_before_next();
        if (m_next >= m_plan.size() || m_ended) return;
        const std::size_t index = m_next++;
        const DocumentOutcome outcome = failed_outcome(
            m_plan[index].input, failure.status, failure.cause, failure.lines, failure.reason);
        write_line(report_line(outcome, m_context, elapsed(), digest_of(index)));
        m_ended = true;
    }

    [[nodiscard]] bool write_failed() const { return m_write_failed; }

  private:
    void tell_unchanged_before_next() {
        while (!m_ended && m_next < m_plan.size() && m_plan[m_next].unchanged) {
            const std::size_t index = m_next++;
            const Planned& planned = m_plan[index];
            write_line(planned.unchanged->line);
            std::cerr << kConvertTag << (m_options.jobs > 0 ? counter_of(index) : "")
                      << "unchanged since the last run: "
                      << written_line(planned.input, shown_output(*planned.unchanged)) << std::endl;
            m_last = Clock::now();
        }
    }

    // The recorded PDF as the run named it, when that name still leads there from here.
    static fs::path shown_output(const RecordedConversion& recorded) {
        if (!recorded.output.empty() && absolute_form(recorded.output) == recorded.output_path) {
            return recorded.output;
        }
        return recorded.output_path;
    }

    std::string counter_of(std::size_t index) const { return run_counter(index, m_plan.size()); }

    std::optional<FileDigest> digest_of(std::size_t index) const {
        const Planned& planned = m_plan[index];
        return planned.digest ? planned.digest : file_digest(planned.input);
    }

    double elapsed() {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        return seconds;
    }

    void write_line(const std::string& line) {
        // After SIGINT, SIGTERM or SIGHUP a document's end is the interrupt's (its office ended
        // by the signal), not its own: it gets no line, and the clean-up ends the process.
        wait_while_interrupted();
        if (m_report < 0 || m_write_failed) return;
        if (write_whole(m_report, line.data(), line.size())) return;
        m_write_failed = true;
        std::cerr << kConvertTag << "cannot write the report '" << m_options.report_file
                  << "': " << std::strerror(errno) << "; its later lines are missing" << std::endl;
    }

    const ConversionOptions& m_options;
    const std::vector<Planned> m_plan;
    const int m_report;  // -1: no report, only --resume
    const ReportContext& m_context;
    PrintingReporter m_printing;
    std::size_t m_next = 0;  // the next document of m_plan to be told
    bool m_ended = false;    // a failure has ended the run: nothing after it is told
    bool m_write_failed = false;
    Clock::time_point m_last;  // when the document before was told, or the run started
};

}  // namespace

RecordedRun::RecordedRun(const ConversionOptions& options) : m_options(options) {
    const std::string& report = options.report_file;
    const std::string& resume = options.resume_file;
    if (report.empty() && resume.empty()) return;
    m_context.options = report_options(options);
    m_context.level = level_word(options);
    if (!resume.empty()) {
        if (!report.empty() && same_file(report, resume)) {
            refuse("--report and --resume name the same file '" + report +
                   "': the new report would replace the one being read; give it another name");
        }
        m_earlier = std::make_unique<EarlierReport>(resume, m_context.options);
    }
    if (report.empty()) return;
    for (const std::string& input : options.input_files) {
        if (same_file(report, input)) {
            refuse("the report '" + report + "' is one of the documents; give it another name");
        }
    }
    RegularFile opened = open_regular_file(report, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened.regular && opened.error == 0) {
        refuse("the report '" + report + "' is not a regular file");
    }
    if (!opened.regular) {
        refuse("cannot write the report '" + report + "': " + std::strerror(opened.error));
    }
    m_report = std::move(opened.fd);
    // Through a server its answers name the office; this machine's may not even be there.
    if (!options.server.empty()) return;
    const std::string office = find_office_executable(NotFoundLine::quiet);
    if (!office.empty()) m_context.office_version = office_version(office);
}

RecordedRun::~RecordedRun() = default;

int RecordedRun::convert(const std::string& sandbox_dir) {
    if (m_options.report_file.empty() && m_options.resume_file.empty()) {
        return convert_documents(m_options, sandbox_dir);
    }
    std::vector<Planned> plan;
    ConversionOptions remaining = m_options;
    remaining.input_files.clear();
    // Never a PDF onto the report being written or the one read, not even with -w.
    for (const std::string* file : {&m_options.report_file, &m_options.resume_file}) {
        if (!file->empty()) remaining.kept_outputs.push_back(*file);
    }
    for (const std::string& input : m_options.input_files) {
        Planned planned{input, std::nullopt, std::nullopt};
        if (m_earlier) {
            planned.digest = file_digest(input);
            if (planned.digest) {
                planned.unchanged =
                    m_earlier->take_unchanged(absolute_form(input), planned.digest->sha256);
            }
        }
        if (planned.unchanged) {
            remaining.kept_outputs.push_back(planned.unchanged->output_path);
        } else {
            remaining.input_files.push_back(input);
        }
        plan.push_back(std::move(planned));
    }
    RecordingReporter reporter(m_options, std::move(plan), m_report.get(), m_context);
    int status = kExitSuccess;
    if (!remaining.input_files.empty()) {
        try {
            status = convert_documents(remaining, sandbox_dir, reporter);
        } catch (const PravelException& e) {
            reporter.ended_by(ending_failure(e));
            throw;
        } catch (const boost::process::process_error& e) {
            reporter.ended_by(ending_failure(e));
            throw;
        }
    }
    reporter.finish();
    if (reporter.write_failed() && status == kExitSuccess) return kExitCommandLine;
    return status;
}

}  // namespace pravel
