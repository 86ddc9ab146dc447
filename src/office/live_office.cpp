/*
 * Runs one office on one job and lets the job end with it. The constructor starts the child, and
 * poll() stores its outcome once and then reads the result word. The job leaves through
 * take_ended() when that word is not empty, and through take_interrupted() otherwise. take_ended()
 * has to be called first: take_interrupted() does not look at the word and would hand out a
 * finished job as an interrupted one.
 */
#include "office/live_office.h"

#include "common/file_io.h"
#include "office/confinement.h"
#include "office/office_command.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

LiveOffice::LiveOffice(const std::string& office, const fs::path& sandbox,
                       std::unique_ptr<BatchJob> job, std::chrono::seconds limit,
                       std::uint64_t memory_limit, const fs::path& office_tmp,
                       const Confinement& confinement, ChildOutput output,
                       const fs::path& output_file)
    : m_job(std::move(job)) {
    if (is_trace_enabled()) {
        trace_line(kConvertTag, "content of ", m_job->payload());
        dump_file_to_trace(m_job->payload());
    }
    (void)set_linked_content_blocked(sandbox, confinement.confined());
    // The profile is passed as writable, the document as readable only.
    const ConfinedCommand command =
        confined_command(confinement, office, office_arguments(sandbox.string()),
                         {{fs::absolute(sandbox)}, {fs::absolute(m_job->input())}});
    m_child = std::make_unique<CliChild>(command.program, command.args,
                                         office_environment(m_job->payload(), office_tmp), limit,
                                         memory_limit, output, output_file);
}

bool LiveOffice::poll(Clock::time_point now) {
    // The stored outcome stands: the child is not polled again, nor the result read twice.
    if (m_outcome) return true;
    m_outcome = m_child->poll(now);
    if (!m_outcome) return false;
    trace_line(kConvertTag, "exec_cli returned ", m_outcome->result);
    // Once the office has ended, whatever the result file holds is the word.
    m_result = m_job->result(BatchJob::Reading::as_is);
    return true;
}

void LiveOffice::wait_on(EventWait& wait) const {
    if (!m_outcome) m_child->wait_on(wait);
}

std::vector<OfficeStart::Ended> LiveOffice::take_ended() {
    std::vector<Ended> ended;
    // Moving the job out makes later calls return nothing.
    if (m_outcome && m_job && !m_result.empty()) {
        ended.push_back({std::move(m_job), m_result, true});
    }
    return ended;
}

std::optional<OfficeStart::Ended> LiveOffice::take_interrupted() {
    if (!m_outcome || !m_job) return std::nullopt;
    return Ended{std::move(m_job), std::string(), true};
}

std::optional<std::size_t> LiveOffice::running_document() const {
    if (m_outcome || !m_job) return std::nullopt;
    return m_job->document();
}

// Any other outcome, a failing exit code included, counts as the office ending by itself, and so
// does a call before the end.
JobEnd LiveOffice::interruption() const {
    if (m_outcome && m_outcome->result == kExecTimedOut) return JobEnd::timed_out;
    if (m_outcome && m_outcome->result == kExecOverMemory) return JobEnd::over_memory;
    return JobEnd::office_ended;
}

}  // namespace pravel
