#include "run/office_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/file_io.h"
#include "common/file_lock.h"
#include "common/json_text.h"
#include "common/random_name.h"
#include "common/run_names.h"
#include "common/sha256.h"
#include "common/temp_files.h"
#include "common/text_replace.h"
#include "document/document_report.h"
#include "document/document_steps.h"
#include "document/macro_protocol.h"
#include "document/uploaded_pdf.h"
#include "exec/event_wait.h"
#include "exec/exec_cli.h"
#include "exec/process_tree.h"
#include "office/batch_job.h"
#include "office/lasting_office.h"
#include "office/office_start.h"
#include "office/office_url.h"
#include "office/office_version.h"
#include "office/prepared_profile.h"
#include "office/sandbox_profile.h"
#include "run/admission.h"
#include "run/report_entry.h"
#include "run/run_passwords.h"
#include "run/run_report.h"
#include "server/service_log.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kOfficeOutput = "office-output.txt";
// How long a slot waits before it starts again an office that ended before any document.
constexpr std::chrono::milliseconds kFirstRestartPause{250};
constexpr std::chrono::milliseconds kLastRestartPause{10000};
// How many offices may end before they take a document before it fails for want of one.
constexpr int kMostHandovers = 3;

// One document of a request, handed from the request's thread to an office and back.
struct Task {
    const ConversionOptions* options = nullptr;  // the request's, with its output folder
    std::string input;
    // What became of it, as the command line's run records it, and how the service counts that.
    DocumentOutcome outcome;
    DocumentStatus status = DocumentStatus::server_fault;
    std::unique_ptr<BatchJob> job;  // a converted document's job, holding the temporary PDF
    // An uploaded PDF's copy, which takes the place of the office's PDF.
    std::unique_ptr<ScratchPath> upload;
    bool done = false;
    int handovers = 0;  // offices that ended before they took it

    void failed(DocumentStatus how, DocumentOutcome what) {
        status = how;
        outcome = std::move(what);
    }
    [[nodiscard]] bool has_pdf() const { return job || upload; }
    [[nodiscard]] const fs::path& temporary_pdf() const {
        return job ? job->pdf() : upload->path();
    }
};

// The answer's view of a document's outcome: its reason without the tag, never the lines about
// the run's own files, which name paths of the server.
DocumentResult result_of(Task& task) {
    DocumentResult result;
    result.kind = task.status;
    result.status = task.outcome.status;
    result.cause = task.outcome.cause;
    result.reason = untagged(task.outcome.reason);
    if (task.outcome.placed) result.pdf = *task.outcome.placed;
    if (task.outcome.parts_placed.size() > 1) result.parts = task.outcome.parts_placed;
    for (const ReplacedFont& font : task.outcome.replaced_fonts) {
        result.replaced_fonts.emplace_back(font.named, font.replacement);
    }
    result.verdicts = verdict_pairs(task.outcome.verdicts);
    return result;
}

// A file system with no room left (or no quota) under the server's temporary folder.
bool is_full_file_system(const std::exception& fault) {
    const auto* error = dynamic_cast<const std::system_error*>(&fault);
    if (error == nullptr) return false;
    const std::error_category& category = error->code().category();
    return (category == std::generic_category() || category == std::system_category()) &&
           is_no_space(error->code().value());
}

// How the service tells a document whose office ended under it: not the document's fault, and
// no sign that it was.
std::string ended_while_converting(const std::string& input, const ExecOutcome& outcome) {
    // The office's launcher is a shell script: an office ended by a signal is its code 128 + N.
    int signal = outcome.signal;
    if (signal == 0 && outcome.exit_code > 128 && outcome.exit_code < 128 + 65) {
        signal = outcome.exit_code - 128;
    }
    const std::string how = signal != 0 ? "signal " + std::to_string(signal)
                                        : "code " + std::to_string(outcome.exit_code);
    return "the office ended while converting '" + input + "' (" + how + ")";
}

// One profile and the office started in it.
struct Slot {
    int number = 0;
    fs::path sandbox;
    std::unique_ptr<FileLock> lock;
    std::unique_ptr<ScratchPath> output;
    std::unique_ptr<TempDirectory> office_tmp;
    std::atomic<bool> ready{false};
    std::atomic<bool> busy{false};
    // A task queued or the pool stopping: the slot's thread waits for it and for its office's
    // end, never looking in between.
    WakeSignal wake;
    std::thread thread;
};

// The whole argument that names the slot's profile, ended by its NUL: office-1's URL is the start
// of office-10's.
std::string profile_argument(const Slot& slot) {
    return "-env:UserInstallation=" + installation_url(slot.sandbox.string()) + '\0';
}

}  // namespace

struct OfficePool::State {
    PoolSettings settings;
    std::vector<std::unique_ptr<Slot>> slots;
    std::mutex mutex;
    std::condition_variable task_done;
    std::deque<Task*> queue;
    bool stopping = false;
    bool no_more_starts = false;  // stop_starting() was called: the slots start no office
    int starts_under_way = 0;
    std::condition_variable start_ended;
    std::atomic<unsigned long long> starts{0};
    std::atomic<unsigned long long> recycles{0};
    std::atomic<unsigned long long> crashes{0};
    std::string office_version;  // read once: every office of the pool is the same installation

    // What became of the office under a task.
    enum class TaskEnd {
        office_goes_on,   // it may take the next one
        office_replaced,  // it is to be replaced (the task is decided)
        not_taken,        // it ended before its macro took the task, which is not decided
    };

    // Wakes every slot's thread: a task was queued, or the pool stops.
    void wake_slots() const noexcept {
        for (const auto& slot : slots) slot->wake.signal();
    }
    void work(Slot& slot);
    // Counts a start of the slot's office under way; false once stop_starting() was called.
    [[nodiscard]] bool begin_start();
    void end_start() noexcept;
    // start_office between begin_start() and end_start(); none when starts are stopped.
    [[nodiscard]] std::unique_ptr<LastingOffice> counted_start(Slot& slot, bool& refused);
    // Waits at most `pause` while the pool does not stop.
    void pause(Slot& slot, std::chrono::milliseconds pause);
    // Starts the slot's office; none when it cannot be started. Throws what a full temporary
    // folder makes the start throw.
    [[nodiscard]] std::unique_ptr<LastingOffice> start_office(Slot& slot);
    // Feeds `office` tasks until it is to be replaced; how many it decided. `held` names the
    // task in hand while one is, so that the caller can decide it when this throws.
    int serve(Slot& slot, LastingOffice& office, Task*& held);
    [[nodiscard]] TaskEnd run_task(LastingOffice& office,
                                   const std::shared_ptr<const TempDirectory>& directory,
                                   Task& task);
    void finish_task(Task& task);
    // Queues a task its office did not take again, first, for the next live office.
    void hand_back(Task& task);
    // Logs a fault that escaped an office start and decides the task in hand (else the next
    // one) as the server's fault.
    void fail_for_fault(Slot& slot, Task* held, const std::exception& fault);
    [[nodiscard]] Task* next_task(Slot& slot, LastingOffice* office);

    // How a job handed to an office ended: the job, its result word (empty: none), and how:
    // finished with its word, the office ended, or killed at the time limit.
    struct WatchedJob {
        std::unique_ptr<BatchJob> job;
        std::string word;
        pravel::JobEnd how = pravel::JobEnd::finished;
        [[nodiscard]] bool ended() const { return how == pravel::JobEnd::office_ended; }
        [[nodiscard]] bool timed_out() const { return how == pravel::JobEnd::timed_out; }
    };
    // Checks each input of a request (the failed ones are decided, the others get their
    // output name in `names`); the tasks to give to the offices.
    [[nodiscard]] std::vector<Task*> admit(const ConversionOptions& request,
                                           const std::vector<Input>& inputs, RunNames& run_names,
                                           std::vector<Task>& tasks,
                                           std::vector<OutputName>& names);
    // Queues `queued` and waits until each is decided.
    void convert_queued(const std::vector<Task*>& queued);
    // Waits for the office to end the job in hand or for its time limit, which then kills the
    // office.
    [[nodiscard]] WatchedJob watch_job(LastingOffice& office);
    // Decides `task` from how its job ended.
    [[nodiscard]] TaskEnd judge_job(const LastingOffice& office, WatchedJob end,
                                    const ConfinedCopy* copy, Task& task);
};

OfficePool::OfficePool(PoolSettings settings) : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.settings = std::move(settings);
    if (!state.settings.office.empty())
        state.office_version = pravel::office_version(state.settings.office);
    const int count = std::max(state.settings.offices, 1);
    for (int k = 1; k <= count; ++k) {
        auto slot = std::make_unique<Slot>();
        slot->number = k;
        slot->sandbox = state.settings.root / ("office-" + std::to_string(k));
        HeldProfile held = hold_profile(
            slot->sandbox, state.settings.office,
            state.settings.office.empty() ? ProfileSeeding::none : ProfileSeeding::now);
        slot->lock = std::move(held.lock);
        if (held.status != kExitSuccess) {
            throw PravelException(
                std::string(kConvertTag) + "cannot prepare the profile " + slot->sandbox.string(),
                held.status);
        }
        slot->office_tmp = std::move(held.office_tmp);
        slot->output = std::make_unique<ScratchPath>(slot->sandbox / kOfficeOutput);
        state.slots.push_back(std::move(slot));
    }
    if (state.settings.office.empty()) return;
    for (const auto& slot : state.slots) {
        Slot* s = slot.get();
        s->thread = std::thread([&state, s] { state.work(*s); });
    }
}

void OfficePool::stop_starting() noexcept {
    State& state = *m_state;
    try {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.no_more_starts = true;
        state.start_ended.wait(lock, [&state] { return state.starts_under_way == 0; });
    } catch (...) {
        // Only a broken mutex throws: the owner ends the offices all the same.
    }
    state.wake_slots();
}

OfficePool::~OfficePool() {
    State& state = *m_state;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.stopping = true;
    }
    state.wake_slots();
    // Each slot's thread ends its office and what that office left (its profile named in their
    // arguments); the rest is the program's (exec/process_children.h).
    for (const auto& slot : state.slots) {
        if (slot->thread.joinable()) slot->thread.join();
    }
}

DocumentConverter::Readiness OfficePool::readiness() const {
    Readiness readiness;
    for (const auto& slot : m_state->slots) {
        if (slot->busy.load()) {
            ++readiness.busy;
        } else if (slot->ready.load()) {
            ++readiness.ready;
        }
    }
    return readiness;
}

DocumentConverter::OfficeCounts OfficePool::office_counts() const {
    return {m_state->starts.load(), m_state->recycles.load(), m_state->crashes.load()};
}

std::string OfficePool::office_version() const {
    // Read from the installation's files: only printable ASCII goes into an answer's header.
    const std::string& version = m_state->office_version;
    const bool printable =
        std::all_of(version.begin(), version.end(), [](char c) { return c >= ' ' && c <= '~'; });
    return printable ? version : std::string();
}

namespace {

// The request's passwords reach its offices in a carrier of its own, gone with the request;
// null when it has none.
std::unique_ptr<PrivateFile> password_carrier_for(ConversionOptions& request) {
    if (request.passwords.empty()) return nullptr;
    auto carrier = make_password_carrier(request.passwords);
    request.password_carrier = carrier->path().string();
    return carrier;
}

// In the request's order, so that clashing names are numbered as the command line numbers
// them in one output folder.
std::vector<DocumentResult> place_results(const ConversionOptions& request,
                                          std::vector<Task>& tasks,
                                          const std::vector<OutputName>& names,
                                          RunNames& run_names) {
    std::vector<DocumentResult> results;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        Task& task = tasks[i];
        if (task.has_pdf()) {
            // The placement's lines stay in the outcome, never on the server's standard error:
            // they name the request's stored files.
            task.outcome = placed_outcome(
                task.input, place_document(request, task.input, names[i], task.temporary_pdf(),
                                           run_names, PdfOrigin::office));
            if (!task.outcome.placed) task.status = DocumentStatus::failed;
            task.job.reset();
            task.upload.reset();
        }
        results.push_back(result_of(task));
    }
    return results;
}

// Each document's report entry, as the command line's --report writes it, naming it as the
// client did and leaving out the paths of this machine (the request's own folder with them).
void add_report_lines(const DocumentSettings& settings, const std::string& office_version,
                      const std::vector<Input>& inputs, const std::vector<Task>& tasks,
                      double seconds, std::vector<DocumentResult>& results) {
    const ReportContext context{office_version, report_options(settings, OutputChoice{}),
                                level_word(settings), false};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        DocumentOutcome shown = tasks[i].outcome;
        shown.input = inputs[i].name;
        std::string line = report_line(shown, context, seconds, file_digest(inputs[i].file));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // A reason may name the stored file; the client knows it by its own name.
        const std::string stored = json_quoted(inputs[i].file.string());
        const std::string name = json_quoted(inputs[i].name);
        replace_all(line, stored.substr(1, stored.size() - 2), name.substr(1, name.size() - 2));
        results[i].report = std::move(line);
    }
}

}  // namespace

std::vector<DocumentResult> OfficePool::convert(const DocumentSettings& settings,
                                                const std::vector<Input>& inputs,
                                                const fs::path& output_dir) {
    State& state = *m_state;
    const auto started = std::chrono::steady_clock::now();
    // The request's settings with the run's defaults, its PDFs in its own folder.
    ConversionOptions request;
    static_cast<DocumentSettings&>(request) = settings;
    request.output_path = output_dir.string();
    const std::unique_ptr<PrivateFile> password_carrier = password_carrier_for(request);
    std::vector<Task> tasks(inputs.size());
    std::vector<OutputName> names(inputs.size());
    std::vector<std::string> input_paths;
    for (const auto& input : inputs) input_paths.push_back(input.file.string());
    // The request's documents are a run of their own: no PDF is placed onto one of its inputs
    // or onto a name another of its documents has taken.
    RunNames run_names(input_paths);
    state.convert_queued(state.admit(request, inputs, run_names, tasks, names));
    std::vector<DocumentResult> results = place_results(request, tasks, names, run_names);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    add_report_lines(settings, state.office_version, inputs, tasks, seconds, results);
    return results;
}

namespace {

// An uploaded PDF is checked as one before an office or the steps after the export get it; false
// when it failed.
bool check_upload(Task& task, const Input& input) {
    const std::string refusal = uploaded_pdf_refusal(input.file, task.input);
    if (refusal.empty()) return true;
    const std::string line = kConvertTag + refusal + "\n";
    task.failed(DocumentStatus::failed,
                failed_outcome(task.input, kExitNoPdf, uploaded_pdf_cause(input.file), line, line));
    return false;
}

// An uploaded PDF takes the place of the office's as a copy (with what the office would have
// written into it): the steps after the export change the file they are given, and the upload
// stays the run's input.
void take_upload(Task& task, const Input& input, const DocumentSettings& settings) {
    auto copy = std::make_unique<ScratchPath>(input.file.parent_path() /
                                              ("upload." + random_name_part() + ".pdf"));
    try {
        take_uploaded_pdf(settings, input.file, copy->path());
    } catch (const std::exception& fault) {
        const bool full = is_full_file_system(fault);
        task.failed(full ? DocumentStatus::no_space : DocumentStatus::server_fault,
                    failed_outcome(task.input, full ? kExitProfileNotWritable : kExitOther,
                                   full ? "no-space" : "server-fault", "", ""));
        return;
    }
    task.upload = std::move(copy);
    task.status = DocumentStatus::converted;
}

}  // namespace

std::vector<Task*> OfficePool::State::admit(const ConversionOptions& request,
                                            const std::vector<Input>& inputs, RunNames& run_names,
                                            std::vector<Task>& tasks,
                                            std::vector<OutputName>& names) {
    std::vector<Task*> queued;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Task& task = tasks[i];
        task.options = &request;
        task.input = inputs[i].file.string();
        task.done = true;
        // An uploaded PDF needs no office.
        if (settings.office.empty() && inputs[i].office == OfficeStep::render) {
            task.failed(DocumentStatus::server_fault,
                        failed_outcome(task.input, kExitNoOffice, "no-office", "", ""));
            continue;
        }
        Admission admission =
            admit_document(request, task.input, run_names, UnreadableInput::failed);
        if (!admission.admitted()) {
            task.failed(DocumentStatus::failed, std::move(*admission.failure));
            continue;
        }
        names[i] = std::move(admission.name);
        if (inputs[i].office != OfficeStep::render && !check_upload(task, inputs[i])) continue;
        if (inputs[i].office == OfficeStep::skip) {
            take_upload(task, inputs[i], request);
            continue;
        }
        task.done = false;
        queued.push_back(&task);
    }
    return queued;
}

void OfficePool::State::convert_queued(const std::vector<Task*>& queued) {
    if (queued.empty()) return;
    std::unique_lock<std::mutex> lock(mutex);
    for (Task* task : queued) queue.push_back(task);
    wake_slots();
    task_done.wait(lock, [&] {
        return std::all_of(queued.begin(), queued.end(), [](const Task* t) { return t->done; });
    });
}

namespace {

// Confined, an office sees a document (and its passwords) only through a copy in its jobs'
// folder, gone after the document; `options` then names the copy of the passwords. Null when
// the office sees the document where it is.
std::unique_ptr<ConfinedCopy> confined_copy(const Confinement& confinement, const fs::path& folder,
                                            const std::string& input, ConversionOptions& options) {
    if (!confinement.confined()) return nullptr;
    auto copy = std::make_unique<ConfinedCopy>(folder, input, options.password_carrier);
    options.password_carrier = copy->password_file();
    return copy;
}

}  // namespace

Task* OfficePool::State::next_task(Slot& slot, LastingOffice* office) {
    for (;;) {
        slot.wake.clear();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // An office that ended while idle is replaced before it is handed a document, which
            // then goes to a live office: it is checked at the hand-over as well as while it
            // waits.
            if (office != nullptr && office->poll(Clock::now())) {
                ++crashes;
                return nullptr;
            }
            // What is queued is still converted when the pool stops: its requests wait for it.
            if (!queue.empty()) {
                Task* task = queue.front();
                queue.pop_front();
                slot.busy.store(true);
                return task;
            }
            if (stopping) return nullptr;
        }
        EventWait wait;
        wait.add(slot.wake.fd());
        if (office != nullptr) office->wait_on(wait);
        wait.wait();
    }
}

void OfficePool::State::finish_task(Task& task) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        task.done = true;
    }
    task_done.notify_all();
}

void OfficePool::State::hand_back(Task& task) {
    // An office that keeps ending before it takes a document is no office to wait for.
    if (++task.handovers > kMostHandovers) {
        task.failed(DocumentStatus::server_fault,
                    failed_outcome(task.input, kExitNoOffice, "no-office", "", ""));
        finish_task(task);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        queue.push_front(&task);
    }
    wake_slots();
}

OfficePool::State::TaskEnd OfficePool::State::run_task(
    LastingOffice& office, const std::shared_ptr<const TempDirectory>& directory, Task& task) {
    ConversionOptions options = *task.options;
    std::unique_ptr<ConfinedCopy> copy;
    try {
        copy = confined_copy(settings.confinement, directory->path(), task.input, options);
    } catch (const std::exception&) {
        task.failed(DocumentStatus::server_fault,
                    failed_outcome(task.input, kExitNoPdf, "office-failed", "", ""));
        return TaskEnd::office_goes_on;
    }
    auto job = std::make_unique<BatchJob>(0, directory, options,
                                          copy ? copy->document().string() : task.input);
    if (!office.submit(std::move(job))) {
        task.failed(DocumentStatus::server_fault,
                    failed_outcome(task.input, kExitNoPdf, "office-failed", "", ""));
        return TaskEnd::office_replaced;
    }
    WatchedJob end = watch_job(office);
    // An office that ended before its macro took the job never had the document: it goes to
    // another office, as if it had been handed over a moment later.
    if (end.ended() && end.word.empty() && end.job->log().empty()) return TaskEnd::not_taken;
    return judge_job(office, std::move(end), copy.get(), task);
}

OfficePool::State::WatchedJob OfficePool::State::watch_job(LastingOffice& office) {
    // The macro reports through the job's files (its log, then its result word) and the office
    // through its end: each wakes the wait, as does the limit.
    for (;;) {
        const bool ended = office.poll(Clock::now());
        std::vector<OfficeStart::Ended> done = office.take_ended();
        if (!done.empty()) {
            return {std::move(done.front().job), std::move(done.front().result),
                    pravel::JobEnd::finished};
        }
        if (ended) {
            const pravel::JobEnd how = office.interruption();
            if (how == pravel::JobEnd::office_ended) ++crashes;
            std::optional<OfficeStart::Ended> cut = office.take_interrupted();
            return {std::move(cut->job), std::move(cut->result), how};
        }
        EventWait wait;
        office.wait_on(wait);
        wait.wait();
    }
}

OfficePool::State::TaskEnd OfficePool::State::judge_job(const LastingOffice& office, WatchedJob end,
                                                        const ConfinedCopy* copy, Task& task) {
    const ExecOutcome outcome = office.outcome(end.how);
    const OfficeRunReport report{task.input, task.options->page_range, end.word, outcome,
                                 settings.time_limit};
    const PdfVerdict verdict = judge_temporary_pdf(report, end.job->pdf());
    if (verdict.complete) {
        task.status = DocumentStatus::converted;
        task.job = std::move(end.job);
        return end.ended() || end.timed_out() ? TaskEnd::office_replaced : TaskEnd::office_goes_on;
    }
    // A confined office names the copy; the client knows the document by its own name.
    const std::string log = end.job->log();
    const std::string lines = copy ? copy->with_original_paths(log) : log;
    if (end.ended() && end.word.empty()) {
        // The office ended under the document without a word: a crash of the office, which
        // the request cannot be blamed for, told as such.
        task.failed(DocumentStatus::server_fault,
                    unconverted_outcome(task.input, verdict, verdict.lines + lines));
        task.outcome.reason = ended_while_converting(task.input, outcome);
        return TaskEnd::office_replaced;
    }
    const DocumentStatus status = end.timed_out()                   ? DocumentStatus::timed_out
                                  : verdict.cause == kResultNoSpace ? DocumentStatus::no_space
                                                                    : DocumentStatus::failed;
    task.failed(status, unconverted_outcome(task.input, verdict, verdict.lines + lines));
    return TaskEnd::office_replaced;
}

int OfficePool::State::serve(Slot& slot, LastingOffice& office, Task*& held) {
    // The jobs of one office start share a folder, which goes with the last of them and with
    // whatever a killed office left there.
    const auto directory = std::make_shared<const TempDirectory>(fs::absolute(slot.sandbox),
                                                                 "jobs.", RemovalTrace::quiet);
    const std::string argument = profile_argument(slot);
    int documents = 0;
    bool goes_on = true;
    while (goes_on && documents < settings.recycle) {
        held = next_task(slot, &office);
        if (held == nullptr) break;
        Task& task = *held;
        const TaskEnd end = run_task(office, directory, task);
        if (end == TaskEnd::not_taken) {
            held = nullptr;
            slot.busy.store(false);
            hand_back(task);
            break;
        }
        goes_on = end == TaskEnd::office_goes_on;
        ++documents;
        // An office grows over its documents; past the bound it is replaced, between two.
        if (goes_on && settings.max_memory_kib > 0 &&
            resident_kib_with_argument(argument) > settings.max_memory_kib) {
            goes_on = false;
            ++recycles;
        } else if (goes_on && documents >= settings.recycle) {
            ++recycles;
        }
        slot.busy.store(false);
        held = nullptr;
        finish_task(task);
    }
    return documents;
}

void OfficePool::State::fail_for_fault(Slot& slot, Task* held, const std::exception& fault) {
    const bool full = is_full_file_system(fault);
    write_log_line(kServerTag + std::string("office ") + std::to_string(slot.number) + ": " +
                   fault.what() + "; a fresh office takes its place");
    // A fault with no document in hand is the next document's, as an office that cannot start.
    if (held == nullptr) held = next_task(slot, nullptr);
    if (held == nullptr) return;
    held->job.reset();
    held->failed(full ? DocumentStatus::no_space : DocumentStatus::server_fault,
                 failed_outcome(held->input, full ? kExitProfileNotWritable : kExitOther,
                                full ? "no-space" : "server-fault", "", ""));
    slot.busy.store(false);
    finish_task(*held);
}

std::unique_ptr<LastingOffice> OfficePool::State::start_office(Slot& slot) {
    std::error_code ignored;
    fs::remove(slot.output->path(), ignored);  // the output of the office before
    try {
        return std::make_unique<LastingOffice>(
            settings.office, slot.sandbox, slot.output->path(),
            slot.office_tmp ? slot.office_tmp->path() : fs::path(), settings.confinement,
            settings.time_limit);
    } catch (const std::exception& e) {
        // A full temporary folder is the server's fault of its own kind; other failed starts
        // leave the next document to fail as one without an office.
        if (is_full_file_system(e)) throw;
        return nullptr;
    }
}

bool OfficePool::State::begin_start() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (no_more_starts) return false;
    ++starts_under_way;
    return true;
}

void OfficePool::State::end_start() noexcept {
    try {
        const std::lock_guard<std::mutex> lock(mutex);
        --starts_under_way;
    } catch (...) {
        // Only a broken mutex throws: stop_starting() then does not wait for this start.
    }
    start_ended.notify_all();
}

std::unique_ptr<LastingOffice> OfficePool::State::counted_start(Slot& slot, bool& refused) {
    refused = !begin_start();
    if (refused) return nullptr;
    try {
        std::unique_ptr<LastingOffice> office = start_office(slot);
        end_start();
        return office;
    } catch (...) {
        end_start();
        throw;
    }
}

void OfficePool::State::work(Slot& slot) {
    std::chrono::milliseconds restart_pause = kFirstRestartPause;
    while (true) {
        {
            // A document handed back by an office that ended is still converted when the pool
            // stops, by a fresh office if need be.
            const std::lock_guard<std::mutex> lock(mutex);
            if (stopping && queue.empty()) return;
        }
        int documents = 0;
        Task* held = nullptr;
        // Whatever escapes ends this office start and the document in hand, never the thread:
        // an exception leaving it would end the whole service.
        try {
            bool refused = false;
            std::unique_ptr<LastingOffice> office = counted_start(slot, refused);
            if (refused) return;
            if (!office) {
                // No office: the next document fails as the server's fault, and the next start
                // is tried after it.
                Task* task = next_task(slot, nullptr);
                if (task == nullptr) return;
                task->failed(DocumentStatus::server_fault,
                             failed_outcome(task->input, kExitNoOffice, "no-office", "", ""));
                slot.busy.store(false);
                finish_task(*task);
                continue;
            }
            slot.ready.store(true);
            ++starts;
            documents = serve(slot, *office, held);
            slot.ready.store(false);
            office->finish(kKillGrace);
        } catch (const std::exception& e) {
            slot.ready.store(false);
            fail_for_fault(slot, held, e);
            documents = 1;  // the next start comes at once: the fault was not the office's start
        }
        // A launcher that ended (or was killed) before its office leaves that office adopted by
        // this process, still on the profile: the next start would hand its job over to it. It
        // goes now; then what the ended offices left is reaped, so that replaced offices leave no
        // zombies behind over time.
        wait_until_ended(kill_children_with_argument(profile_argument(slot)), kKillGrace);
        reap_adopted_orphans();
        // An office that ends by itself before any document (a broken installation or profile)
        // is started again after a pause that grows, not over and over at once.
        if (documents > 0) {
            restart_pause = kFirstRestartPause;
            continue;
        }
        pause(slot, restart_pause);
        restart_pause = std::min(restart_pause * 2, kLastRestartPause);
    }
}

void OfficePool::State::pause(Slot& slot, std::chrono::milliseconds pause) {
    const Clock::time_point until = Clock::now() + pause;
    for (;;) {
        slot.wake.clear();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (stopping || no_more_starts) return;
        }
        if (Clock::now() >= until) return;
        EventWait wait;
        wait.add(slot.wake.fd());
        wait.until(until);
        wait.wait();
    }
}

}  // namespace pravel
