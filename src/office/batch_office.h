#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/folder_watch.h"
#include "common/temp_files.h"
#include "exec/background_process.h"
#include "exec/memory_watch.h"
#include "office/batch_job.h"
#include "office/confinement.h"
#include "office/office_start.h"

namespace pravel {

// One office start converting a list of jobs in its own profile. It watches the jobs' result
// files to know which job runs, and gives each job its own time limit, counted from the end of
// the job before it (the first one's from the start), and, with a memory bound, ends the office
// when its process tree holds more. Its output goes to a file of its own, which the lines of a
// failed job carry. Destroying it kills the office if it still runs.
class BatchOffice final : public OfficeStart {
  public:
    // Starts `office` on the jobs; its output goes to `output_file`, its temporary files to
    // `office_tmp` (unless empty). `memory_limit` bounds the office's resident memory in bytes
    // (0: no bound). Confined, it sees its profile and the jobs' documents only. Throws like
    // BackgroundProcess.
    BatchOffice(const std::string& office, const std::filesystem::path& sandbox,
                std::vector<std::unique_ptr<BatchJob>> jobs, std::chrono::seconds limit,
                std::uint64_t memory_limit, const std::filesystem::path& output_file,
                const std::filesystem::path& office_tmp, const Confinement& confinement);

    // Kills the office when the running job has passed its limit or the office its memory
    // bound.
    [[nodiscard]] bool poll(Clock::time_point now) override;
    // The office's end, a change in its jobs' folder, the running job's limit and the next
    // memory sample.
    void wait_on(EventWait& wait) const override;
    [[nodiscard]] std::vector<Ended> take_ended() override;
    // The job that was running when the office ended (it crashed, exited or was killed in its
    // course).
    [[nodiscard]] std::optional<Ended> take_interrupted() override;
    [[nodiscard]] std::vector<std::unique_ptr<BatchJob>> take_rest() override;
    [[nodiscard]] std::optional<std::size_t> running_document() const override;

    [[nodiscard]] JobEnd interruption() const override;
    [[nodiscard]] ExecOutcome outcome(JobEnd end) const override;
    // How the office ended, `verdict_lines`, the job's own lines and, unless the job finished,
    // the office's output.
    [[nodiscard]] std::string failure_lines(const BatchJob& job, JobEnd end,
                                            const std::string& verdict_lines) const override;
    // How the office ended and its output.
    void trace_end(int number) const override;

  private:
    void advance(Clock::time_point now, BatchJob::Reading reading);

    std::vector<std::unique_ptr<BatchJob>> m_jobs;
    std::vector<std::string> m_results;  // per job, once it has ended
    std::size_t m_next = 0;              // the first job that has not ended
    std::size_t m_taken = 0;             // the first job not handed out by take_ended()
    bool m_stopped = false;              // a job failed: the macro leaves the rest undone
    JobLimit m_limit;                    // the running job's, from the end of the job before it
    bool m_timed_out = false;
    MemoryWatch m_memory;
    bool m_over_memory = false;
    bool m_ended = false;
    std::filesystem::path m_output_file;
    std::unique_ptr<FolderWatch> m_watch;  // the jobs' folder, where the results appear
    TempFile m_payload;                    // the list of the jobs' payload files
    std::unique_ptr<BackgroundProcess> m_process;
};

}  // namespace pravel
