/*
 * Keeps one office running and feeds it jobs through a FIFO, one payload path a line. The
 * constructor makes the FIFO, names it in a payload and starts the office; submit() writes a job's
 * line, and poll() then looks for the job's result word, the office's end and the time limit. A
 * job with a whole result word goes to m_ended, one cut short to m_interrupted, and either way
 * m_job is left null for the next. Once m_office_ended is set, submit() refuses jobs and poll()
 * leaves the process alone.
 */
#include "office/lasting_office.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "common/random_name.h"
#include "document/macro_protocol.h"
#include "exec/event_wait.h"
#include "office/office_command.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

fs::path make_fifo(const fs::path& directory) {
    const fs::path path = directory / ("jobs." + random_name_part() + ".fifo");
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make the job source");
    }
    return path;
}

}  // namespace

LastingOffice::LastingOffice(const std::string& office, const fs::path& sandbox,
                             const fs::path& output_file, const fs::path& office_tmp,
                             const Confinement& confinement, std::chrono::seconds limit)
    : m_fifo(make_fifo(sandbox)),
      m_payload(sandbox, "source.", ".json"),
      m_limit_seconds(limit),
      m_limit(limit) {
    // Read and write: the open does not wait for the macro to open its end, and the FIFO has a
    // writer until finish() closes it, so the macro never sees its end early. Close-on-exec, so
    // that the office holds no writing end of its own and does see the end.
    m_source.reset(::open(m_fifo.path().c_str(), O_RDWR | O_CLOEXEC));
    if (!m_source.is_open()) {
        throw std::system_error(errno, std::generic_category(), "cannot open the job source");
    }
    // Written before the process starts, as the macro learns the FIFO's path from this payload.
    write_job_source(m_payload.path(), m_fifo.path());
    (void)set_linked_content_blocked(sandbox, confinement.confined());
    const ConfinedCommand command = confined_command(
        confinement, office, office_arguments(sandbox.string()), {{fs::absolute(sandbox)}, {}});
    m_process = std::make_unique<BackgroundProcess>(
        command.program, command.args, office_environment(m_payload.path(), office_tmp),
        output_file);
}

LastingOffice::~LastingOffice() { kill(); }

bool LastingOffice::submit(std::unique_ptr<BatchJob> job) {
    if (!m_source.is_open() || m_office_ended) return false;
    // Watched before the line goes: a log or result written at once is then seen as a change.
    m_watch = std::make_unique<FolderWatch>(job->payload().parent_path());
    const std::string line = job->payload().string() + "\n";
    // Shorter than PIPE_BUF in practice and written whole: the macro never reads half a path.
    std::size_t written = 0;
    // A short write goes on from where it stopped, and a signal only repeats the call; any other
    // failure drops the job.
    while (written < line.size()) {
        const ssize_t n = ::write(m_source.get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    // The job is in hand only once its whole line is written. The limit runs from here until
    // poll() restarts it: with 60 s, a job whose log begins after 5 s is stopped at 65 s.
    m_job = std::move(job);
    m_limit = JobLimit(m_limit_seconds);
    m_begun = false;
    return true;
}

bool LastingOffice::poll(Clock::time_point now) {
    if (m_office_ended) return true;
    if (!m_job) {
        m_office_ended = m_process->poll();
        return m_office_ended;
    }
    // Drained before the result is read, so that a change made after the read still wakes the next
    // wait.
    m_watch->drain();
    std::string word = m_job->result(BatchJob::Reading::whole_line);
    // Looked at before the process, so a job that finished just before the office ended counts as
    // ended; the next poll() then notices the end.
    if (!word.empty()) {
        m_ended.push_back({std::move(m_job), std::move(word), m_first});
        m_first = false;
        return false;
    }
    if (m_process->poll()) {
        interrupt(JobEnd::office_ended);
        return true;
    }
    if (!m_begun && !m_job->log().empty()) {
        m_begun = true;
        m_limit.start(now);
    }
    // Killed before interrupt() reads the result, so that the office no longer writes to it.
    if (m_limit.passed(now)) {
        kill();
        interrupt(JobEnd::timed_out);
        return true;
    }
    return false;
}

// Needs a job in hand. The word is read again, even if incomplete, since the office may have
// written it after poll() looked.
void LastingOffice::interrupt(JobEnd how) {
    m_office_ended = true;
    m_end = how;
    std::string word = m_job->result(BatchJob::Reading::as_is);
    m_interrupted = Ended{std::move(m_job), std::move(word), m_first};
}

void LastingOffice::wait_on(EventWait& wait) const {
    if (m_office_ended) return;
    wait.add(m_process->end_fd());
    if (!m_job) return;
    wait.add(m_watch->fd());
    m_limit.wait_on(wait);
}

// The swap leaves m_ended empty, so each job is handed out once.
std::vector<OfficeStart::Ended> LastingOffice::take_ended() {
    std::vector<Ended> ended;
    ended.swap(m_ended);
    return ended;
}

std::optional<OfficeStart::Ended> LastingOffice::take_interrupted() {
    std::optional<Ended> interrupted;
    interrupted.swap(m_interrupted);
    return interrupted;
}

std::optional<std::size_t> LastingOffice::running_document() const {
    if (!m_job) return std::nullopt;
    return m_job->document();
}

JobEnd LastingOffice::interruption() const { return m_end; }

ExecOutcome LastingOffice::outcome(JobEnd end) const { return office_outcome(end, *m_process); }

std::string LastingOffice::failure_lines(const BatchJob& job, JobEnd,
                                         const std::string& verdict_lines) const {
    return verdict_lines + job.log();
}

void LastingOffice::finish(std::chrono::milliseconds grace) noexcept {
    (void)m_source.close();
    // The deadline is fixed once, so that early wake-ups do not stretch the grace.
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!m_office_ended && !m_process->poll() && std::chrono::steady_clock::now() < until) {
        (void)wait_readable(m_process->end_fd(), until);
    }
    kill();
}

}  // namespace pravel
