#include "run/batch_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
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
    [[nodiscard]] fs::path office_tmp_path() const {
        return office_tmp ? office_tmp->path() : fs::path();
    }
};

using Jobs = std::vector<std::unique_ptr<BatchJob>>;

// How a run starts its offices, the one difference between the run without --jobs and the run
// with it; everything else (admission, dealing, watching, placing) is the run's own.
class OfficeStarts {
  public:
    virtual ~OfficeStarts() = default;

    // The run's profiles below `root`, for `documents` documents.
    [[nodiscard]] virtual std::vector<Slot> slots(const fs::path& root,
                                                  std::size_t documents) const = 0;
    [[nodiscard]] virtual ProfileSeeding seeding() const = 0;
    [[nodiscard]] virtual UnreadableInput unreadable(KeepGoing keep_going) const = 0;
    // Whether document `index` may start while the documents before it are not all told.
    [[nodiscard]] virtual bool may_start_early() const = 0;
    // At most this many documents per office start.
    [[nodiscard]] virtual std::size_t documents_per_start() const = 0;
    // The office a start in `slot` runs; empty when there is none.
    [[nodiscard]] virtual std::string office_for(const Slot& slot) const = 0;
    // A job for document `index` of a start in `slot`; `folder` is the start's jobs' folder, made
    // at its first job where a start has one.
    [[nodiscard]] virtual std::unique_ptr<BatchJob> job(
        std::size_t index, const Slot& slot, std::shared_ptr<const TempDirectory>& folder,
        const ConversionOptions& options, const std::string& input) const = 0;
    virtual void start(Slot& slot, const std::string& office, Jobs jobs) const = 0;
    // Whether a failed document's files stay until its lines have been told.
    [[nodiscard]] virtual bool keeps_failed_job() const = 0;
    // The counter before document `index`'s line.
    [[nodiscard]] virtual std::string counter(std::size_t index, std::size_t total) const = 0;
};

// The run with --jobs: up to settings.offices offices, each in a profile office-K of its own,
// converting a list of documents per start, with its output in a file of its own.
class ListStarts final : public OfficeStarts {
  public:
    ListStarts(const std::string& office, const BatchSettings& settings)
        : m_office(office), m_settings(settings) {}

    [[nodiscard]] std::vector<Slot> slots(const fs::path& root,
                                          std::size_t documents) const override {
        std::vector<Slot> slots;
        const std::size_t count = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(m_settings.offices, 1)), documents);
        for (std::size_t k = 1; k <= count; ++k) {
            Slot slot;
            slot.number = static_cast<int>(k);
            slot.sandbox = root / ("office-" + std::to_string(k));
            slot.output = std::make_unique<ScratchPath>(slot.sandbox / kOfficeOutput);
            slots.push_back(std::move(slot));
        }
        return slots;
    }
    [[nodiscard]] ProfileSeeding seeding() const override { return ProfileSeeding::now; }
    [[nodiscard]] UnreadableInput unreadable(KeepGoing) const override {
        return UnreadableInput::failed;
    }
    [[nodiscard]] bool may_start_early() const override { return true; }
    [[nodiscard]] std::size_t documents_per_start() const override {
        return m_settings.documents_per_office;
    }
    [[nodiscard]] std::string office_for(const Slot&) const override { return m_office; }
    [[nodiscard]] std::unique_ptr<BatchJob> job(std::size_t index, const Slot& slot,
                                                std::shared_ptr<const TempDirectory>& folder,
                                                const ConversionOptions& options,
                                                const std::string& input) const override {
        if (!folder) {
            folder = std::make_shared<const TempDirectory>(fs::absolute(slot.sandbox), "jobs.",
                                                           RemovalTrace::quiet);
        }
        return std::make_unique<BatchJob>(index, folder, options, input);
    }
    void start(Slot& slot, const std::string& office, Jobs jobs) const override {
        if (is_trace_enabled()) {
            std::ostringstream documents;
            for (const auto& job : jobs) documents << " " << job->document() + 1;
            trace_line(kConvertTag, "office ", slot.number, " starts on", documents.str());
        }
        std::error_code ignored;
        fs::remove(slot.output_file(), ignored);  // the output of the office before
        slot.office = std::make_unique<BatchOffice>(
            office, slot.sandbox, std::move(jobs), m_settings.time_limit, m_settings.max_memory,
            slot.output_file(), slot.office_tmp_path(), m_settings.confinement);
    }
    [[nodiscard]] bool keeps_failed_job() const override { return false; }
    [[nodiscard]] std::string counter(std::size_t index, std::size_t total) const override {
        return run_counter(index, total);
    }

  private:
    const std::string m_office;
    const BatchSettings m_settings;
};

// The run without --jobs: one office in the sandbox itself, started on each document's own
// payload once the documents before it have been told, its output live (office/live_office.h).
class LiveStarts final : public OfficeStarts {
  public:
    explicit LiveStarts(const BatchSettings& settings) : m_settings(settings) {}

    [[nodiscard]] std::vector<Slot> slots(const fs::path& root, std::size_t) const override {
        Slot slot;
        slot.number = 1;
        slot.sandbox = root;
        if (m_settings.live_output != ChildOutput::shared) {
            slot.output = std::make_unique<ScratchPath>(root / kOfficeOutput);
        }
        std::vector<Slot> slots;
        slots.push_back(std::move(slot));
        return slots;
    }
    // The office is looked up when it is to start, so its profile is seeded then.
    [[nodiscard]] ProfileSeeding seeding() const override { return ProfileSeeding::at_first_start; }
    // An input that cannot be read ends a run that does not keep going, as it always has.
    [[nodiscard]] UnreadableInput unreadable(KeepGoing keep_going) const override {
        return keep_going == KeepGoing::yes ? UnreadableInput::failed : UnreadableInput::thrown;
    }
    // Its output stands between the lines of the documents before and after it.
    [[nodiscard]] bool may_start_early() const override { return false; }
    [[nodiscard]] std::size_t documents_per_start() const override { return 1; }
    // Looked up at each start, after the trace of the profile it is to use.
    [[nodiscard]] std::string office_for(const Slot& slot) const override {
        trace_line(kConvertTag,
                   "using -env:UserInstallation=", installation_url(slot.sandbox.string()),
                   " as a sandboxed userInstallation URL");
        std::string office = find_office_executable();
        if (!office.empty()) trace_line(kConvertTag, "loConvert - using ", office);
        return office;
    }
    [[nodiscard]] std::unique_ptr<BatchJob> job(std::size_t index, const Slot& slot,
                                                std::shared_ptr<const TempDirectory>&,
                                                const ConversionOptions& options,
                                                const std::string& input) const override {
        return std::make_unique<BatchJob>(index, slot.sandbox, options, input);
    }
    void start(Slot& slot, const std::string& office, Jobs jobs) const override {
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
        slot.office = std::make_unique<LiveOffice>(office, slot.sandbox, std::move(jobs.front()),
                                                   m_settings.time_limit, m_settings.max_memory,
                                                   slot.office_tmp_path(), m_settings.confinement,
                                                   m_settings.live_output, output);
    }
    // Its files go after its lines, as they always have.
    [[nodiscard]] bool keeps_failed_job() const override { return true; }
    // No counter before the "->" line.
    [[nodiscard]] std::string counter(std::size_t, std::size_t) const override { return ""; }

  private:
    const BatchSettings m_settings;
};

std::unique_ptr<OfficeStarts> office_starts(const std::string& office,
                                            const BatchSettings& settings) {
    if (settings.starts == StartsPerOffice::one_live_document) {
        return std::make_unique<LiveStarts>(settings);
    }
    return std::make_unique<ListStarts>(office, settings);
}

class BatchRun {
  public:
    BatchRun(const ConversionOptions& options, const fs::path& root, const std::string& office,
             const BatchSettings& settings, RunReporter& reporter)
        : m_options(options),
          m_settings(settings),
          m_starts(office_starts(office, settings)),
          m_office(office),
          m_reporter(reporter),
          m_names(options.input_files, options.kept_outputs) {
        for (const std::string& input : options.input_files) {
            Document document;
            document.input = input;
            m_documents.push_back(std::move(document));
        }
        m_stop = m_documents.size();
        m_slots = m_starts->slots(root, m_documents.size());
    }

    // The offices go first (their destructors kill them), then their output files; what their
    // processes left running is ended by the program's ProcessChildren.
    ~BatchRun() {
        for (Slot& slot : m_slots) slot.office.reset();
    }

    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    [[nodiscard]] int prepare_profiles() {
        const ProfileSeeding seeding = m_starts->seeding();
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
    // failed) when one fails.
    bool check(std::size_t index) {
        Document& d = m_documents[index];
        if (d.checked) return true;
        Admission admission =
            admit_document(m_options, d.input, m_names, m_starts->unreadable(keep_going()));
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
            if (!m_starts->may_start_early() && i != m_next_place) break;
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
            std::min(m_starts->documents_per_start(), (normal.size() + offices - 1) / offices);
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
            Jobs jobs;
            std::shared_ptr<const TempDirectory> folder;
            std::string office;
            for (const std::size_t index : documents) {
                if (!check(index)) {
                    changed = true;
                    continue;
                }
                if (index > m_stop) continue;
                office = m_starts->office_for(*slot);
                if (office.empty()) {
                    // Where the first office would start, the run ends with 35.
                    fail(index, failed_outcome(m_documents[index].input, kExitNoOffice, "no-office",
                                               "", ""));
                    m_stop = std::min(m_stop, index);
                    return true;
                }
                jobs.push_back(
                    m_starts->job(index, *slot, folder, m_options, m_documents[index].input));
            }
            if (jobs.empty()) continue;
            for (const auto& job : jobs) m_documents[job->document()].phase = Phase::converting;
            m_starts->start(*slot, office, std::move(jobs));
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
        if (m_starts->keeps_failed_job()) d.job = std::move(job);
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
                write_diagnostic_text(outcome.lines);
                outcome =
                    placed_outcome(d.input, place_document(m_options, d.input, d.name, d.job->pdf(),
                                                           m_names, PdfOrigin::office));
            }
            const std::string counter = m_starts->counter(index, total);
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
    const BatchSettings m_settings;
    const std::unique_ptr<OfficeStarts> m_starts;
    const std::string m_office;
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
