#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "common/folder_watch.h"
#include "common/temp_files.h"
#include "exec/background_process.h"
#include "office/batch_job.h"
#include "office/confinement.h"
#include "office/office_start.h"

namespace pravel {

// One office start that takes jobs over time, one at a time, for a caller that keeps its offices
// started: its payload names a FIFO in the profile, from which the macro reads the jobs' payload
// paths, one a line, until the FIFO's end. Each job is a BatchJob (its result word and lines
// beside its payload), handed out again by take_ended() once its result word is whole, or by
// take_interrupted() when the office ended under it. A job's time limit counts from the moment
// the macro has begun it (its first line is in its log), so that a fresh office's start is not
// charged to its first document; until then the hand-over has a limit of its own, as long. Past
// the limit the office is killed with its whole tree. The caller decides when the office has
// done enough. The destructor kills the office and its whole tree if it still runs.
class LastingOffice final : public OfficeStart {
  public:
    // Starts `office` in the profile `sandbox`; its output goes to `output_file`, its temporary
    // files to `office_tmp` (unless empty). Confined, it sees `sandbox` (which holds its
    // temporary files and its jobs' folders) and its installation only. `limit` is each job's.
    // Throws like BackgroundProcess, and std::system_error when the FIFO cannot be made.
    LastingOffice(const std::string& office, const std::filesystem::path& sandbox,
                  const std::filesystem::path& output_file, const std::filesystem::path& office_tmp,
                  const Confinement& confinement, std::chrono::seconds limit);
    ~LastingOffice() override;
    LastingOffice(const LastingOffice&) = delete;
    LastingOffice& operator=(const LastingOffice&) = delete;

    // Hands the macro `job` while no other job is in hand; false (the job is dropped) when the
    // line could not be written (the source is closed).
    [[nodiscard]] bool submit(std::unique_ptr<BatchJob> job);

    // Moves the job in hand to the ended ones once its result word is whole, and kills the
    // office when the job has passed its limit. True once the office has ended (reaped).
    [[nodiscard]] bool poll(Clock::time_point now) override;
    // The office's end and, with a job in hand, its folder's changes and its limit.
    void wait_on(EventWait& wait) const override;
    [[nodiscard]] std::vector<Ended> take_ended() override;
    // The job in hand when the office ended, with its result word as the file holds it.
    [[nodiscard]] std::optional<Ended> take_interrupted() override;
    [[nodiscard]] std::vector<std::unique_ptr<BatchJob>> take_rest() override { return {}; }
    [[nodiscard]] std::optional<std::size_t> running_document() const override;

    [[nodiscard]] JobEnd interruption() const override;
    [[nodiscard]] ExecOutcome outcome(JobEnd end) const override;
    // `verdict_lines` and the job's own lines.
    [[nodiscard]] std::string failure_lines(const BatchJob& job, JobEnd end,
                                            const std::string& verdict_lines) const override;
    // Nothing: the service traces no office's end.
    void trace_end(int) const override {}

    // Closes the job source, so that the macro returns and the office ends by itself (its
    // profile then stays usable), and waits at most `grace` for that; past it, or when the office
    // does not end, kills it with its whole tree.
    void finish(std::chrono::milliseconds grace) noexcept;

  private:
    void kill() noexcept { m_process->kill_tree(AdoptedOrphans::ignored); }
    // Ends the office's watch of the job in hand: the office has ended, by itself or killed.
    void interrupt(JobEnd how);

    ScratchPath m_fifo;
    FileDescriptor m_source;  // the writing end of the FIFO, kept open while jobs may come
    TempFile m_payload;       // names the FIFO
    std::chrono::seconds m_limit_seconds;
    std::unique_ptr<BatchJob> m_job;       // the job in hand
    std::unique_ptr<FolderWatch> m_watch;  // its folder, where its log and result appear
    JobLimit m_limit;                      // its limit, from its hand-over until it has begun
    bool m_begun = false;
    bool m_first = true;  // no job has been handed over before the one in hand
    std::vector<Ended> m_ended;
    std::optional<Ended> m_interrupted;
    JobEnd m_end = JobEnd::office_ended;
    bool m_office_ended = false;
    std::unique_ptr<BackgroundProcess> m_process;
};

}  // namespace pravel
