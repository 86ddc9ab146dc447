#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_files.h"
#include "exec/background_process.h"
#include "exec/memory_watch.h"
#include "office/batch_job.h"

namespace pravel {

// One office start converting a list of jobs in its own profile. It watches the jobs' result
// files to know which job runs, and gives each job its own time limit, counted from the end of
// the job before it (the first one's from the start), and, with a memory bound, ends the office
// when its process tree holds more. Destroying it kills the office if it still runs.
class BatchOffice {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts `office` on the jobs; its output goes to `output_file`, its temporary files to
    // `office_tmp` (unless empty). `memory_limit` bounds the office's resident memory in bytes
    // (0: no bound). Throws like BackgroundProcess.
    BatchOffice(const std::string& office, const std::filesystem::path& sandbox,
                std::vector<std::unique_ptr<BatchJob>> jobs, std::chrono::seconds limit,
                std::uint64_t memory_limit, const std::filesystem::path& output_file,
                const std::filesystem::path& office_tmp);

    // Moves past the jobs that have ended and kills the office when the running job has passed
    // its limit or the office its memory bound. True once the office has ended (reaped).
    [[nodiscard]] bool poll(Clock::time_point now);

    // The jobs that ended since the last call, in list order, each with its result word and
    // whether it was the first job of this start (it then ran in a fresh office).
    struct Ended {
        std::unique_ptr<BatchJob> job;
        std::string result;
        bool first = false;
    };
    [[nodiscard]] std::vector<Ended> take_ended();

    // After the end: the job that was running when the office ended (it crashed, exited or was
    // killed in its course), if any, and whether it was the first of this start.
    [[nodiscard]] std::optional<Ended> take_interrupted();
    // After the end, and after take_interrupted(): the jobs that never began.
    [[nodiscard]] std::vector<std::unique_ptr<BatchJob>> take_rest();

    // The document of the running job, if any.
    [[nodiscard]] std::optional<std::size_t> running_document() const;
    [[nodiscard]] bool timed_out() const { return m_timed_out; }
    [[nodiscard]] bool over_memory() const { return m_over_memory; }
    [[nodiscard]] const BackgroundProcess& process() const { return *m_process; }
    void kill() { m_process->kill_tree(); }

  private:
    void advance(Clock::time_point now, BatchJob::Reading reading);

    std::vector<std::unique_ptr<BatchJob>> m_jobs;
    std::vector<std::string> m_results;  // per job, once it has ended
    std::size_t m_next = 0;              // the first job that has not ended
    std::size_t m_taken = 0;             // the first job not handed out by take_ended()
    bool m_stopped = false;              // a job failed: the macro leaves the rest undone
    std::chrono::seconds m_limit;
    Clock::time_point m_job_started;
    bool m_timed_out = false;
    MemoryWatch m_memory;
    bool m_over_memory = false;
    bool m_ended = false;
    TempFile m_payload;  // the list of the jobs' payload files
    std::unique_ptr<BackgroundProcess> m_process;
};

}  // namespace pravel
