#include "run/batch_run.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "common/run_names.h"
#include "common/temp_files.h"
#include "document/document_steps.h"
#include "exec/child_status.h"
#include "exec/process_tree.h"
#include "office/batch_job.h"
#include "office/batch_office.h"
#include "office/prepared_profile.h"
#include "office/sandbox_profile.h"
#include "run/run_tally.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kOfficeOutput = "office-output.txt";

enum class Phase { pending, converting, done };

// How a job came to its end.
enum class JobEnd { finished, office_ended, timed_out, over_memory };

struct Document {
    std::string input;
    Phase phase = Phase::pending;
    bool alone = false;    // to be converted by itself in a fresh office
    bool checked = false;  // the input and the output directory have been checked
    OutputName name;
    int status = kExitSuccess;
    std::string report;             // told at its place: failure lines, or the trace
    std::string cause;              // the outcome's cause word (run/run_report.h)
    std::unique_ptr<BatchJob> job;  // a converted document's job, holding the temporary PDF
};

// One profile and the office running in it, if any.
struct Slot {
    int number = 0;
    fs::path sandbox;
    std::unique_ptr<FileLock> lock;             // held while this run uses the profile
    std::unique_ptr<ScratchPath> output;        // the output of the office, one start at a time
    std::unique_ptr<TempDirectory> office_tmp;  // the office's TMPDIR, when it could be made
    std::unique_ptr<BatchOffice> office;
    [[nodiscard]] const fs::path& output_file() const { return output->path(); }
};

std::string whole_file(const fs::path& path) { return read_whole_file(path).value_or(""); }

// In the words of a run without --jobs, which names the signal that ended the office as its code.
std::string end_line(const BackgroundProcess& process) {
    const int code = process.end_signal() != 0 ? process.end_signal() : process.exit_code();
    return std::string(kExecTag) + "child exited with code " + std::to_string(code) + "\n";
}

// How the office ended, for the reason line of a document it left without a PDF.
ExecOutcome office_outcome(const BatchOffice& office, JobEnd end) {
    ExecOutcome outcome;
    if (end == JobEnd::timed_out) {
        outcome.result = kExecTimedOut;
        return outcome;
    }
    if (end == JobEnd::over_memory) {
        outcome.result = kExecOverMemory;
        return outcome;
    }
    const BackgroundProcess& process = office.process();
    outcome.exit_code = process.exit_code();
    outcome.signal = process.end_signal();
    outcome.result = process.exit_code() == 0 ? kExecSucceeded : kExecFailed;
    return outcome;
}

// How the office's running job came to its end when the office ended.
JobEnd job_end(const BatchOffice& office) {
    if (office.timed_out()) return JobEnd::timed_out;
    if (office.over_memory()) return JobEnd::over_memory;
    return JobEnd::office_ended;
}

class BatchRun {
  public:
    BatchRun(const ConversionOptions& options, const fs::path& root, const std::string& office,
             const BatchSettings& settings, RunReporter& reporter)
        : m_options(options),
          m_office(office),
          m_settings(settings),
          m_reporter(reporter),
          m_names(options.input_files) {
        for (const std::string& input : options.input_files) {
            Document document;
            document.input = input;
            m_documents.push_back(std::move(document));
        }
        m_stop = m_documents.size();
        const std::size_t slots = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(settings.offices, 1)), m_documents.size());
        for (std::size_t k = 1; k <= slots; ++k) {
            Slot slot;
            slot.number = static_cast<int>(k);
            slot.sandbox = root / ("office-" + std::to_string(k));
            slot.output = std::make_unique<ScratchPath>(slot.sandbox / kOfficeOutput);
            m_slots.push_back(std::move(slot));
        }
    }

    ~BatchRun() {
        // Offices first (their destructors kill them), then whatever their processes left
        // running (adopted by this process, see run()), then their output files.
        for (Slot& slot : m_slots) slot.office.reset();
        // After the offices have been reaped, every child left is an adopted orphan.
        wait_until_ended(kill_children_of_this_process(), kKillGrace);
        reap_adopted_orphans();
    }

    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    [[nodiscard]] int prepare_profiles() {
        for (Slot& slot : m_slots) {
            slot.lock = lock_sandbox(slot.sandbox);
            std::error_code ec;
            if (!fs::exists(slot.sandbox / "user", ec)) seed_profile(slot.sandbox, m_office);
            const int status = prepare_sandbox_profile(slot.sandbox);
            if (status != kExitSuccess) return status;
            slot.office_tmp = make_office_temporary_directory(slot.sandbox);
        }
        return kExitSuccess;
    }

    [[nodiscard]] int run() {
        const ChildStatusKept keep_status;
        // A process an office leaves behind (its parent ended) stays below this process, to be
        // ended with the run; with several offices at once it cannot be told whose it is.
        adopt_orphaned_descendants();
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            bool changed = start_offices();
            if (const std::optional<int> status = place_ready()) return *status;
            if (m_next_place == m_documents.size() && offices_ended()) {
                return m_tally.finish(keep_going());
            }
            changed = watch_offices() || changed;
            if (changed) {
                pause = std::chrono::milliseconds(1);
                continue;
            }
            if (offices_ended()) {
                throw std::logic_error("no office runs, yet documents wait");
            }
            // Polling: the offices report through files and their ends, and a slow office must
            // not hold up the placing of the others' PDFs for long.
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(8));
        }
    }

  private:
    [[nodiscard]] KeepGoing keep_going() const {
        return m_options.keep_going ? KeepGoing::yes : KeepGoing::no;
    }

    // An office with no job left is let end by itself: killed, it would leave its profile
    // locked and its configuration unwritten.
    [[nodiscard]] bool offices_ended() const {
        return std::none_of(m_slots.begin(), m_slots.end(),
                            [](const Slot& slot) { return slot.office != nullptr; });
    }

    void note_failure(std::size_t document) {
        if (!m_options.keep_going) m_stop = std::min(m_stop, document);
    }

    void fail(std::size_t document, int status, std::string cause, std::string report) {
        Document& d = m_documents[document];
        d.phase = Phase::done;
        d.status = status;
        d.cause = std::move(cause);
        d.report = std::move(report);
        d.job.reset();
        note_failure(document);
    }

    // The checks every document passes before an office gets it; false (the document then
    // failed) when one fails.
    bool check(std::size_t index) {
        Document& d = m_documents[index];
        if (d.checked) return true;
        try {
            DocumentCheck check = check_document(m_options, d.input, m_names);
            if (!check.passed()) {
                fail(index, kExitNoPdf, "refused", std::move(check.refusal));
                return false;
            }
            d.name = std::move(check.name);
            d.checked = true;
            return true;
        } catch (const PravelException& e) {
            fail(index, e.exit_code, "input", e.message + "\n");
            return false;
        }
    }

    // Which pending documents the free offices get: each document that must go alone gets an
    // office of its own; the others are dealt out in turn, so that all offices work on the
    // earliest documents and the PDFs can be placed steadily. Each office gets an equal share
    // of what waits (over all offices), at most documents_per_office.
    std::vector<std::pair<Slot*, std::vector<std::size_t>>> deal() {
        std::vector<Slot*> free;
        for (Slot& slot : m_slots) {
            if (!slot.office) free.push_back(&slot);
        }
        std::vector<std::pair<Slot*, std::vector<std::size_t>>> batches;
        std::vector<std::size_t> normal;
        for (std::size_t i = 0; i < m_documents.size() && i <= m_stop; ++i) {
            if (m_documents[i].phase != Phase::pending) continue;
            if (!m_documents[i].alone) {
                normal.push_back(i);
            } else if (batches.size() < free.size()) {
                batches.push_back({free[batches.size()], {i}});
            }
        }
        const std::size_t open = free.size() - batches.size();
        if (open == 0 || normal.empty()) return batches;
        const std::size_t offices = m_slots.size();
        const std::size_t share =
            std::min(m_settings.documents_per_office, (normal.size() + offices - 1) / offices);
        const std::size_t first_open = batches.size();
        for (std::size_t k = 0; k < open; ++k) batches.push_back({free[first_open + k], {}});
        const std::size_t taken = std::min(normal.size(), open * std::max<std::size_t>(share, 1));
        for (std::size_t k = 0; k < taken; ++k) {
            batches[first_open + k % open].second.push_back(normal[k]);
        }
        return batches;
    }

    // Starts an office on each batch dealt out; true when anything was started or decided.
    bool start_offices() {
        bool changed = false;
        for (auto& [slot, documents] : deal()) {
            std::vector<std::unique_ptr<BatchJob>> jobs;
            std::shared_ptr<const TempDirectory> directory;
            for (const std::size_t index : documents) {
                if (!check(index)) {
                    changed = true;
                    continue;
                }
                if (index > m_stop) continue;
                if (m_office.empty()) {
                    // Where the sequential run would start its first office, it ends with 35.
                    fail(index, kExitNoOffice, "no-office", "");
                    m_stop = std::min(m_stop, index);
                    return true;
                }
                if (!directory) {
                    directory = std::make_shared<const TempDirectory>(fs::absolute(slot->sandbox),
                                                                      "jobs.", RemovalTrace::quiet);
                }
                jobs.push_back(std::make_unique<BatchJob>(index, directory, m_options,
                                                          m_documents[index].input));
            }
            if (jobs.empty()) continue;
            if (is_trace_enabled()) {
                std::cerr << kConvertTag << "office " << slot->number << " starts on";
                for (const auto& job : jobs) std::cerr << " " << job->document() + 1;
                std::cerr << std::endl;
            }
            for (const auto& job : jobs) m_documents[job->document()].phase = Phase::converting;
            std::error_code ignored;
            fs::remove(slot->output_file(), ignored);  // the output of the office before
            slot->office = std::make_unique<BatchOffice>(
                m_office, slot->sandbox, std::move(jobs), m_settings.time_limit,
                m_settings.max_memory, slot->output_file(),
                slot->office_tmp ? slot->office_tmp->path() : fs::path());
            changed = true;
        }
        return changed;
    }

    // Decides a job that has ended: converted, failed on its own, or to be tried again alone.
    void conclude(std::unique_ptr<BatchJob> job, bool first, const std::string& result, JobEnd end,
                  const Slot& slot) {
        const std::size_t index = job->document();
        Document& d = m_documents[index];
        // A complete PDF counts, whatever became of the office afterwards.
        const PdfVerdict verdict = judge_temporary_pdf(
            {d.input, m_options.page_range, result, office_outcome(*slot.office, end),
             m_settings.time_limit, m_settings.max_memory},
            job->pdf());
        if (verdict.complete) {
            d.phase = Phase::done;
            d.status = kExitSuccess;
            if (is_trace_enabled()) d.report = job->log();
            d.job = std::move(job);
            return;
        }
        // A failure after other documents in the same office may be theirs (an office left in a
        // bad state): only a failure in a fresh office counts. A document that used up its own
        // time limit is not tried again: that would cost the limit once more.
        if (!first && end != JobEnd::timed_out) {
            d.phase = Phase::pending;
            d.alone = true;
            return;
        }
        std::string report;
        if (end == JobEnd::timed_out)
            report += std::string(kExecTag) + "timeout, terminating child\n";
        if (end == JobEnd::over_memory)
            report += std::string(kExecTag) + "memory limit reached, terminating child\n";
        if (end == JobEnd::office_ended) report += end_line(slot.office->process());
        report += verdict.lines;
        report += job->log();
        if (end != JobEnd::finished) report += whole_file(slot.output_file());
        fail(index, kExitNoPdf, verdict.cause, std::move(report));
    }

    // Looks at every running office; true when anything happened.
    bool watch_offices() {
        bool changed = false;
        const Clock::time_point now = Clock::now();
        for (Slot& slot : m_slots) {
            if (!slot.office) continue;
            BatchOffice& office = *slot.office;
            const bool ended = office.poll(now);
            for (BatchOffice::Ended& e : office.take_ended()) {
                changed = true;
                conclude(std::move(e.job), e.first, e.result, JobEnd::finished, slot);
            }
            if (!ended) {
                // Without --keep-going nothing after the first failure is wanted.
                const std::optional<std::size_t> running = office.running_document();
                if (running && *running > m_stop) {
                    slot.office.reset();
                    changed = true;
                }
                continue;
            }
            changed = true;
            if (std::optional<BatchOffice::Ended> cut = office.take_interrupted()) {
                conclude(std::move(cut->job), cut->first, cut->result, job_end(office), slot);
            }
            for (const std::unique_ptr<BatchJob>& job : office.take_rest()) {
                m_documents[job->document()].phase = Phase::pending;
            }
            if (is_trace_enabled()) {
                std::cerr << end_line(office.process()) << kExecTag << "output of office "
                          << slot.number << ":" << std::endl
                          << whole_file(slot.output_file()) << std::flush;
            }
            slot.office.reset();
        }
        return changed;
    }

    // Places the PDFs of the documents that are done, in command-line order, and prints their
    // lines; the status to end the run with when one of them ends it.
    std::optional<int> place_ready() {
        const std::size_t total = m_documents.size();
        while (m_next_place < total && m_documents[m_next_place].phase == Phase::done) {
            const std::size_t index = m_next_place++;
            Document& d = m_documents[index];
            DocumentOutcome outcome{d.input,      d.status, d.cause, std::move(d.report),
                                    std::nullopt, {}};
            if (outcome.status == kExitSuccess) {
                // The job's trace comes before the placement's own lines, as the office wrote it.
                std::cerr << outcome.lines << std::flush;
                outcome.lines.clear();
                Placement placement =
                    place_document(m_options, d.input, d.name, d.job->pdf(), m_names);
                outcome.placed = std::move(placement.written);
                outcome.lines = std::move(placement.lines);
                outcome.replaced_fonts = std::move(placement.replaced_fonts);
                outcome.status = outcome.placed ? kExitSuccess : kExitNoPdf;
                if (outcome.placed) {
                    outcome.cause = "converted";
                } else {
                    outcome.cause =
                        placement.cause == "font-replaced" ? placement.cause : "not-placed";
                }
            }
            m_reporter.document_done(outcome,
                                     std::to_string(index + 1) + "/" + std::to_string(total) + " ");
            // After the line that tells the document: the removal of its files comes later in
            // the trace.
            d.job.reset();
            if (const std::optional<int> end =
                    m_tally.record(d.input, outcome.status, keep_going())) {
                return end;
            }
        }
        return std::nullopt;
    }

    const ConversionOptions& m_options;
    const std::string m_office;
    const BatchSettings m_settings;
    RunReporter& m_reporter;
    RunNames m_names;  // never written onto: the inputs and the PDFs placed so far
    std::vector<Document> m_documents;
    std::vector<Slot> m_slots;
    std::size_t m_next_place = 0;
    // No document after this one is started: the first known failure without --keep-going.
    std::size_t m_stop = 0;
    RunTally m_tally;
};

}  // namespace

int convert_in_batches(const ConversionOptions& options, const fs::path& sandbox_root,
                       const std::string& office, const BatchSettings& settings,
                       RunReporter& reporter) {
    BatchRun run(options, sandbox_root, office, settings, reporter);
    const int profiles = run.prepare_profiles();
    if (profiles != kExitSuccess) return profiles;
    return run.run();
}

}  // namespace pravel
