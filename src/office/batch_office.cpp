/*
 * Runs one office process over a list of jobs and works out from their result files how far it
 * got. The constructor writes the job list and starts the process; the caller then repeats
 * wait_on() and poll() until poll() returns true. Two indexes split the list: jobs below m_next
 * have ended, and jobs below m_taken have been handed out. Jobs leave by move through
 * take_ended(), take_interrupted() and take_rest(), to be called in that order once the office has
 * ended.
 */
#include "office/batch_office.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/file_io.h"
#include "document/macro_protocol.h"
#include "office/confinement.h"
#include "office/office_command.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

std::vector<fs::path> payloads_of(const std::vector<std::unique_ptr<BatchJob>>& jobs) {
    std::vector<fs::path> payloads;
    for (const auto& job : jobs) payloads.push_back(job->payload());
    return payloads;
}

std::string whole_file(const fs::path& path) { return read_whole_file(path).value_or(""); }

// In the words of exec_cli, which names the signal that ended the office as its code.
std::string end_line(const BackgroundProcess& process) {
    const int code = process.end_signal() != 0 ? process.end_signal() : process.exit_code();
    return std::string(kExecTag) + "child exited with code " + std::to_string(code) + "\n";
}

}  // namespace

// `jobs` must hold at least one job, since the watched folder is taken from the first. m_results
// is sized from m_jobs, not from the emptied parameter, which relies on m_jobs being declared
// before it.
BatchOffice::BatchOffice(const std::string& office, const fs::path& sandbox,
                         std::vector<std::unique_ptr<BatchJob>> jobs, std::chrono::seconds limit,
                         std::uint64_t memory_limit, const fs::path& output_file,
                         const fs::path& office_tmp, const Confinement& confinement)
    : m_jobs(std::move(jobs)),
      m_results(m_jobs.size()),
      m_limit(limit),
      m_memory(memory_limit),
      m_output_file(output_file),
      m_payload(sandbox, "jobs.", ".json") {
    // The order of this list matters: advance() expects results in the same order.
    write_job_list(m_payload.path(), payloads_of(m_jobs));
    if (is_trace_enabled()) {
        trace_line(kConvertTag, "content of ", m_payload.path());
        dump_file_to_trace(m_payload.path());
    }
    // Before the office starts: a result it writes at once is then seen as a change.
    m_watch = std::make_unique<FolderWatch>(m_jobs.front()->payload().parent_path());
    m_limit.start(Clock::now());
    (void)set_linked_content_blocked(sandbox, confinement.confined());
    // The view names the document itself even where the payload names a link, because that link
    // points to this absolute path.
    ConfinedView view{{fs::absolute(sandbox)}, {}};
    for (const auto& job : m_jobs) view.readable.push_back(fs::absolute(job->input()));
    const ConfinedCommand command =
        confined_command(confinement, office, office_arguments(sandbox.string()), view);
    m_process = std::make_unique<BackgroundProcess>(
        command.program, command.args, office_environment(m_payload.path(), office_tmp),
        output_file);
}

// Takes results strictly in list order and stops at the first job without one. If job 0 says
// "exported" and job 1 another word, m_next becomes 2, m_stopped is set, and jobs from 2 on are
// left to take_rest().
void BatchOffice::advance(Clock::time_point now, BatchJob::Reading reading) {
    while (!m_stopped && m_next < m_jobs.size()) {
        std::string word = m_jobs[m_next]->result(reading);
        if (word.empty()) return;
        m_stopped = word != kResultExported;
        m_results[m_next] = std::move(word);
        ++m_next;
        m_limit.start(now);
    }
}

bool BatchOffice::poll(Clock::time_point now) {
    if (m_ended) return true;
    // Drained before the results are read: a change that comes later stays pending and wakes the
    // next wait, where draining afterwards could swallow it unread.
    m_watch->drain();
    // Ended first, results second: a job that ended just before the office did is then seen.
    const bool ended = m_process->poll();
    advance(now, ended ? BatchJob::Reading::as_is : BatchJob::Reading::whole_line);
    if (ended) {
        m_ended = true;
    } else if (m_limit.passed(now)) {
        // Also an office that has no job left but does not end (the limit then counts from the
        // end of its last job).
        m_timed_out = true;
        m_process->kill_tree();
        // With the office killed no more of a line can come, so a word without its newline counts
        // now.
        advance(now, BatchJob::Reading::as_is);  // it may have ended meanwhile after all
        m_ended = true;
    } else if (m_memory.exceeded(m_process->pid(), now, m_process->watchdog())) {
        m_over_memory = true;
        m_process->kill_tree();
        advance(now, BatchJob::Reading::as_is);
        m_ended = true;
    }
    return m_ended;
}

void BatchOffice::wait_on(EventWait& wait) const {
    if (m_ended) return;
    wait.add(m_process->end_fd());
    wait.add(m_watch->fd());
    m_limit.wait_on(wait);
    if (const auto sample = m_memory.next_sample()) wait.until(*sample);
}

// With m_taken 0 and m_next 2, jobs 0 and 1 go out and m_taken becomes 2, so a second call returns
// nothing new. The last field marks the first job of this office start.
std::vector<BatchOffice::Ended> BatchOffice::take_ended() {
    std::vector<Ended> ended;
    for (; m_taken < m_next; ++m_taken) {
        ended.push_back({std::move(m_jobs[m_taken]), m_results[m_taken], m_taken == 0});
    }
    return ended;
}

// Gives nothing after a failed job, as the macro had stopped by itself. With five jobs and two
// exported, a crash yields job 2 and moves both indexes to 3, leaving 3 and 4 to take_rest().
// Ended jobs must be taken before this call, which moves m_taken past them.
std::optional<BatchOffice::Ended> BatchOffice::take_interrupted() {
    if (!m_ended || m_stopped || m_next >= m_jobs.size()) return std::nullopt;
    const std::size_t index = m_next++;
    m_taken = m_next;
    return Ended{std::move(m_jobs[index]), std::string(), index == 0};
}

std::vector<std::unique_ptr<BatchJob>> BatchOffice::take_rest() {
    std::vector<std::unique_ptr<BatchJob>> rest;
    for (std::size_t i = std::max(m_next, m_taken); i < m_jobs.size(); ++i) {
        // Jobs already moved out are null, so a repeated call returns an empty list.
        if (m_jobs[i]) rest.push_back(std::move(m_jobs[i]));
    }
    return rest;
}

std::optional<std::size_t> BatchOffice::running_document() const {
    if (m_stopped || m_next >= m_jobs.size() || !m_jobs[m_next]) return std::nullopt;
    return m_jobs[m_next]->document();
}

JobEnd BatchOffice::interruption() const {
    if (m_timed_out) return JobEnd::timed_out;
    if (m_over_memory) return JobEnd::over_memory;
    return JobEnd::office_ended;
}

ExecOutcome BatchOffice::outcome(JobEnd end) const { return office_outcome(end, *m_process); }

// Reads the job's log from disk, so the job must still be alive: its destructor removes that file.
std::string BatchOffice::failure_lines(const BatchJob& job, JobEnd end,
                                       const std::string& verdict_lines) const {
    std::string lines;
    if (end == JobEnd::timed_out) lines += std::string(kExecTag) + "timeout, terminating child\n";
    if (end == JobEnd::over_memory) {
        lines += std::string(kExecTag) + "memory limit reached, terminating child\n";
    }
    if (end == JobEnd::office_ended) lines += end_line(*m_process);
    lines += verdict_lines;
    lines += job.log();
    // This output belongs to the whole office start and may hold lines from earlier jobs too.
    if (end != JobEnd::finished) lines += whole_file(m_output_file);
    return lines;
}

void BatchOffice::trace_end(int number) const {
    if (!is_trace_enabled()) return;
    std::ostringstream text;
    text << end_line(*m_process) << kExecTag << "output of office " << number << ":\n"
         << whole_file(m_output_file);
    write_diagnostic_text(text.str());
}

}  // namespace pravel
