#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "exec/exec_cli.h"
#include "office/confinement.h"
#include "office/office_start.h"

namespace pravel {

// One office start on one job whose payload is the document's own (not a list), for the run
// without --jobs: the office shares this process's standard output and standard error, with
// exec_cli's lines around its own (exec/exec_cli.h: the program and its arguments with --trace,
// "child exited with code N", the time limit's and the memory bound's lines), so that they are
// printed while it runs. The time limit counts from the start.
class LiveOffice final : public OfficeStart {
  public:
    // Starts `office` in the profile `sandbox` on `job`, its temporary files in `office_tmp`
    // (unless empty); with --trace the payload is shown first. Confined, it sees its profile and
    // the job's document only. Its output is shared, or relayed or dropped through
    // `output_file` (exec/exec_cli.h). Throws like BackgroundProcess.
    LiveOffice(const std::string& office, const std::filesystem::path& sandbox,
               std::unique_ptr<BatchJob> job, std::chrono::seconds limit,
               std::uint64_t memory_limit, const std::filesystem::path& office_tmp,
               const Confinement& confinement, ChildOutput output = ChildOutput::shared,
               const std::filesystem::path& output_file = {});

    // The job ends with the office.
    [[nodiscard]] bool poll(Clock::time_point now) override;
    // The office's end, its limits and, relayed, its output's growth.
    void wait_on(EventWait& wait) const override;
    [[nodiscard]] std::vector<Ended> take_ended() override;
    [[nodiscard]] std::optional<Ended> take_interrupted() override;
    [[nodiscard]] std::vector<std::unique_ptr<BatchJob>> take_rest() override { return {}; }
    [[nodiscard]] std::optional<std::size_t> running_document() const override;

    [[nodiscard]] JobEnd interruption() const override;
    // How exec_cli saw the office end, whatever became of the job.
    [[nodiscard]] ExecOutcome outcome(JobEnd) const override { return *m_outcome; }
    // `verdict_lines` alone: the rest was printed while the office ran.
    [[nodiscard]] std::string failure_lines(const BatchJob&, JobEnd,
                                            const std::string& verdict_lines) const override {
        return verdict_lines;
    }
    // Nothing: exec_cli's lines told it.
    void trace_end(int) const override {}

  private:
    std::unique_ptr<BatchJob> m_job;  // before the office: it goes after the office has ended
    std::string m_result;
    std::optional<ExecOutcome> m_outcome;
    std::unique_ptr<CliChild> m_child;
};

}  // namespace pravel
