#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec/event_wait.h"
#include "exec/exec_cli.h"
#include "office/batch_job.h"

namespace pravel {

// How a job came to its end.
enum class JobEnd { finished, office_ended, timed_out, over_memory };

class BackgroundProcess;

// How the office stood when a job came to its `end`, as the verdict on the job's PDF reads it:
// killed at the time limit or the memory bound; ended by itself, with its exit code or signal;
// still running after the job's result word, as an office that succeeded.
[[nodiscard]] ExecOutcome office_outcome(JobEnd end, const BackgroundProcess& office);

// A job's time limit, counted from the moment start() names (the job's or the office's).
class JobLimit {
  public:
    using Clock = std::chrono::steady_clock;

    explicit JobLimit(std::chrono::seconds limit) : m_limit(limit), m_started(Clock::now()) {}

    void start(Clock::time_point now) { m_started = now; }
    // A limit past what the clock can count (centuries) never passes.
    [[nodiscard]] bool passed(Clock::time_point now) const {
        constexpr auto kMost =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max());
        return m_limit < kMost && now - m_started >= m_limit;
    }
    // Wakes `wait` when the limit passes.
    void wait_on(EventWait& wait) const { wait.until(m_started, m_limit); }

  private:
    std::chrono::seconds m_limit;
    Clock::time_point m_started;
};

// One office start as a run's scheduler sees it: its jobs in list order, which of them have
// ended, how the office ended, and the lines that tell a job it left without a PDF. Destroying it
// kills the office with its whole tree if it still runs.
class OfficeStart {
  public:
    using Clock = std::chrono::steady_clock;

    // A job that has ended, with its result word and whether it was the first job of its start
    // (it then ran in a fresh office).
    struct Ended {
        std::unique_ptr<BatchJob> job;
        std::string result;
        bool first = false;
    };

    virtual ~OfficeStart() = default;

    // Moves past the jobs that have ended and ends the office at its limits. True once the office
    // has ended (reaped).
    [[nodiscard]] virtual bool poll(Clock::time_point now) = 0;
    // Adds to `wait` what wakes the scheduler for this office: its end, its jobs' results and
    // its limits. Added again before each wait, after poll().
    virtual void wait_on(EventWait& wait) const = 0;
    // The jobs that ended with a result word since the last call, in list order.
    [[nodiscard]] virtual std::vector<Ended> take_ended() = 0;
    // After the end: the job that was running when the office ended, if any.
    [[nodiscard]] virtual std::optional<Ended> take_interrupted() = 0;
    // After the end, and after take_interrupted(): the jobs that never began.
    [[nodiscard]] virtual std::vector<std::unique_ptr<BatchJob>> take_rest() = 0;
    // The document of the running job, if any.
    [[nodiscard]] virtual std::optional<std::size_t> running_document() const = 0;

    // After the end: how the running job came to its end with the office.
    [[nodiscard]] virtual JobEnd interruption() const = 0;
    // How the office ended, as the reason line of a document it left without a PDF needs it.
    [[nodiscard]] virtual ExecOutcome outcome(JobEnd end) const = 0;
    // The lines of a document this start left without a PDF: `verdict_lines` with whatever else
    // tells it that was not printed while the office ran.
    [[nodiscard]] virtual std::string failure_lines(const BatchJob& job, JobEnd end,
                                                    const std::string& verdict_lines) const = 0;
    // After the end, with --trace: how the office ended, for office start `number` of the run.
    virtual void trace_end(int number) const = 0;
};

}  // namespace pravel
