#include "run/batch_run.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/file_io.h"
#include "common/run_names.h"
#include "common/temp_files.h"
#include "document/document_steps.h"
#include "exec/event_wait.h"
#include "exec/office_lookup.h"
#include "office/batch_job.h"
#include "office/batch_office.h"
#include "office/live_office.h"
#include "office/office_url.h"
#include "office/prepared_profile.h"
#include "office/sandbox_profile.h"
#include "run/admission.h"
#include "run/run_tally.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kOfficeOutput = "office-output.txt";

enum class Phase { pending, converting, done };

struct Document {
    std::string input;
    Phase phase = Phase::pending;
    bool alone = false;    // to be converted by itself in a fresh office
    bool checked = false;  // the input and the output directory have been checked
    OutputName name;
    // Once done: a failure as it is to be told, or a complete PDF's trace lines (told before
    // the placement's).
    DocumentOutcome outcome;
    std::unique_ptr<BatchJob> job;  // a converted document's job, holding the temporary PDF
};

// One profile and the office running in it, if any.
struct Slot {
    int number = 0;
    fs::path sandbox;
    std::unique_ptr<FileLock> lock;             // held while this run uses the profile
    std::unique_ptr<ScratchPath> output;        // the output of the office, one start at a time;
                                                // none when the office's output is shared
    std::unique_ptr<TempDirectory> office_tmp;  // the office's TMPDIR, when it could be made
    bool seed = false;  // a new profile, to be seeded from the prepared one at the first start
    std::unique_ptr<OfficeStart> office;
    [[nodiscard]] const fs::path& output_file() const { return output->path(); }
};

// A live run has one office, started on one document at a time.
BatchSettings with_live_bounds(BatchSettings settings) {
    if (settings.live) {
        settings.offices = 1;
        settings.documents_per_office = 1;
    }
    return settings;
}

class BatchRun {
  public:
    BatchRun(const ConversionOptions& options, const fs::path& root, const std::string& office,
             const BatchSettings& settings, RunReporter& reporter)
        : m_options(options),
          m_office(office),
          m_settings(with_live_bounds(settings)),
          m_reporter(reporter),
          m_names(options.input_files, options.kept_outputs) {
        for (const std::string& input : options.input_files) {
            Document document;
            document.input = input;
            m_documents.push_back(std::move(document));
        }
        m_stop = m_documents.size();
        if (settings.live) {
            Slot slot;
            slot.number = 1;
            slot.sandbox = root;
            if (settings.live_output != ChildOutput::shared) {
                slot.output = std::make_unique<ScratchPath>(root / kOfficeOutput);
            }
            m_slots.push_back(std::move(slot));
            return;
        }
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

    // The offices go first (their destructors kill them), then their output files; what their
    // processes left running is ended by the program's ProcessChildren.
    ~BatchRun() {
        for (Slot& slot : m_slots) slot.office.reset();
    }

    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    [[nodiscard]] int prepare_profiles() {
        // A live office is looked up when it is to start, so its profile is seeded then.
        const ProfileSeeding seeding =
            m_settings.live ? ProfileSeeding::at_first_start : ProfileSeeding::now;
        for (Slot& slot : m_slots) {
            HeldProfile held = hold_profile(slot.sandbox, m_office, seeding);
            slot.lock = std::move(held.lock);
            slot.seed = held.unseeded;
            if (held.status != kExitSuccess) return held.status;
            slot.office_tmp = std::move(held.office_tmp);
        }
        return kExitSuccess;
    }

    [[nodiscard]] int run() {
        for (;;) {
            bool changed = start_offices();
            const std::size_t placed = m_next_place;
            if (const std::optional<int> status = place_ready()) return *status;
            changed = changed || m_next_place != placed;
            if (m_next_place == m_documents.size() && offices_ended()) {
                return m_tally.finish(keep_going());
            }
            changed = watch_offices() || changed;
            show_progress();
            if (changed) continue;
            if (offices_ended()) {
                throw std::logic_error("no office runs, yet documents wait");
            }
            // Until an office ends, a job's result appears or a limit comes.
            EventWait wait;
            for (const Slot& slot : m_slots) {
                if (slot.office) slot.office->wait_on(wait);
            }
            wait.wait();
        }
    }

  private:
    [[nodiscard]] KeepGoing keep_going() const {
        return m_options.keep_going ? KeepGoing::yes : KeepGoing::no;
    }

    // The progress line names the earliest document that converts (the next to be told), and
    // comes back after whatever was written since.
    void show_progress() {
        if (m_settings.progress == nullptr) return;
        for (std::size_t i = m_next_place; i < m_documents.size(); ++i) {
            if (m_documents[i].phase != Phase::converting) continue;
            m_settings.progress->show(i, m_documents[i].input);
            m_settings.progress->redraw();
            return;
        }
        m_settings.progress->clear();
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

    void fail(std::size_t document, DocumentOutcome outcome) {
        Document& d = m_documents[document];
        d.phase = Phase::done;
        d.outcome = std::move(outcome);
        d.job.reset();
        note_failure(document);
    }

    // The checks every document passes before an office gets it; false (the document then
    // failed) when one fails. An input that cannot be read ends a live run that does not keep
    // going by its exception, as it always has.
    bool check(std::size_t index) {
        Document& d = m_documents[index];
        if (d.checked) return true;
        const UnreadableInput unreadable = m_settings.live && !m_options.keep_going
                                               ? UnreadableInput::thrown
                                               : UnreadableInput::failed;
        Admission admission = admit_document(m_options, d.input, m_names, unreadable);
        if (!admission.admitted()) {
            fail(index, std::move(*admission.failure));
            return false;
        }
        d.name = std::move(admission.name);
        d.checked = true;
        return true;
    }

    // Which pending documents the free offices get: each document that must go alone gets an
    // office of its own; the others are dealt out in turn, so that all offices work on the
    // earliest documents and the PDFs can be placed steadily. Each office gets an equal share
    // of what waits (over all offices), at most documents_per_office. A live office starts only
    // once every document before its own has been told, so that its output stands between their
    // lines and the next document's in command-line order.
    std::vector<std::pair<Slot*, std::vector<std::size_t>>> deal() {
        std::vector<Slot*> free;
        for (Slot& slot : m_slots) {
            if (!slot.office) free.push_back(&slot);
        }
        std::vector<std::pair<Slot*, std::vector<std::size_t>>> batches;
        std::vector<std::size_t> normal;
        for (std::size_t i = 0; i < m_documents.size() && i <= m_stop; ++i) {
            if (m_documents[i].phase != Phase::pending) continue;
            if (m_settings.live && i != m_next_place) break;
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

    // The office a start in `slot` runs; empty when there is none. A live office is looked up at
    // each start, after the trace of the profile it is to use.
    std::string office_for(const Slot& slot) const {
        if (!m_settings.live) return m_office;
        if (is_trace_enabled()) {
            std::cerr << kConvertTag
                      << "using -env:UserInstallation=" << installation_url(slot.sandbox.string())
                      << " as a sandboxed userInstallation URL" << std::endl;
        }
        std::string office = find_office_executable();
        if (!office.empty() && is_trace_enabled()) {
            std::cerr << kConvertTag << "loConvert - using " << office << std::endl;
        }
        return office;
    }

    // Starts an office on each batch dealt out; true when anything was started or decided.
    bool start_offices() {
        bool changed = false;
        for (auto& [slot, documents] : deal()) {
            std::vector<std::unique_ptr<BatchJob>> jobs;
            std::shared_ptr<const TempDirectory> directory;
            std::string office;
            for (const std::size_t index : documents) {
                if (!check(index)) {
                    changed = true;
                    continue;
                }
                if (index > m_stop) continue;
                office = office_for(*slot);
                if (office.empty()) {
                    // Where the first office would start, the run ends with 35.
                    fail(index, failed_outcome(m_documents[index].input, kExitNoOffice, "no-office",
                                               "", ""));
                    m_stop = std::min(m_stop, index);
                    return true;
                }
                if (m_settings.live) {
                    jobs.push_back(std::make_unique<BatchJob>(index, slot->sandbox, m_options,
                                                              m_documents[index].input));
                    continue;
                }
                if (!directory) {
                    directory = std::make_shared<const TempDirectory>(fs::absolute(slot->sandbox),
                                                                      "jobs.", RemovalTrace::quiet);
                }
                jobs.push_back(std::make_unique<BatchJob>(index, directory, m_options,
                                                          m_documents[index].input));
            }
            if (jobs.empty()) continue;
            for (const auto& job : jobs) m_documents[job->document()].phase = Phase::converting;
            start(*slot, office, std::move(jobs));
            changed = true;
        }
        return changed;
    }

    void start(Slot& slot, const std::string& office, std::vector<std::unique_ptr<BatchJob>> jobs) {
        const fs::path office_tmp = slot.office_tmp ? slot.office_tmp->path() : fs::path();
        if (m_settings.live) {
            // The payload is written before the profile is seeded, as it always was.
            if (slot.seed) {
                seed_profile(slot.sandbox, office);
                slot.seed = false;
            }
            fs::path output;
            if (slot.output) {
                output = slot.output_file();
                std::error_code ignored;
                fs::remove(output, ignored);  // the output of the office before
            }
            slot.office = std::make_unique<LiveOffice>(
                office, slot.sandbox, std::move(jobs.front()), m_settings.time_limit,
                m_settings.max_memory, office_tmp, m_settings.confinement, m_settings.live_output,
                output);
            return;
        }
        if (is_trace_enabled()) {
            std::cerr << kConvertTag << "office " << slot.number << " starts on";
            for (const auto& job : jobs) std::cerr << " " << job->document() + 1;
            std::cerr << std::endl;
        }
        std::error_code ignored;
        fs::remove(slot.output_file(), ignored);  // the output of the office before
        slot.office = std::make_unique<BatchOffice>(
            office, slot.sandbox, std::move(jobs), m_settings.time_limit, m_settings.max_memory,
            slot.output_file(), office_tmp, m_settings.confinement);
    }

    // Decides a job that has ended: converted, failed on its own, or to be tried again alone.
    void conclude(std::unique_ptr<BatchJob> job, bool first, const std::string& result, JobEnd end,
                  const Slot& slot) {
        const std::size_t index = job->document();
        Document& d = m_documents[index];
        // A complete PDF counts, whatever became of the office afterwards.
        const PdfVerdict verdict =
            judge_temporary_pdf({d.input, m_options.page_range, result, slot.office->outcome(end),
                                 m_settings.time_limit, m_settings.max_memory},
                                job->pdf());
        if (verdict.complete) {
            d.phase = Phase::done;
            d.outcome = DocumentOutcome{};
            if (is_trace_enabled()) d.outcome.lines = job->log();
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
        fail(index, unconverted_outcome(d.input, verdict,
                                        slot.office->failure_lines(*job, end, verdict.lines)));
        // A live run removes a document's files after its lines, as it always has.
        if (m_settings.live) d.job = std::move(job);
    }

    // Looks at every running office; true when anything happened.
    bool watch_offices() {
        bool changed = false;
        const Clock::time_point now = Clock::now();
        for (Slot& slot : m_slots) {
            if (!slot.office) continue;
            OfficeStart& office = *slot.office;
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
                conclude(std::move(cut->job), cut->first, cut->result, office.interruption(), slot);
            }
            for (const std::unique_ptr<BatchJob>& job : office.take_rest()) {
                m_documents[job->document()].phase = Phase::pending;
            }
            office.trace_end(slot.number);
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
            DocumentOutcome outcome = std::move(d.outcome);
            if (outcome.status == kExitSuccess) {
                // The job's trace comes before the placement's own lines, as the office wrote it.
                std::cerr << outcome.lines << std::flush;
                outcome = placed_outcome(
                    d.input, place_document(m_options, d.input, d.name, d.job->pdf(), m_names));
            }
            const std::string counter = m_settings.live ? "" : run_counter(index, total);
            m_reporter.document_done(outcome, counter);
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
