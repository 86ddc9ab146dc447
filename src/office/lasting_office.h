#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/file_descriptor.h"
#include "common/temp_files.h"
#include "exec/background_process.h"
#include "office/batch_job.h"
#include "office/confinement.h"

namespace pravel {

// One office start that takes jobs over time, for a caller that keeps its offices started: its
// payload names a FIFO in the profile, from which the macro reads the jobs' payload paths, one a
// line, until the FIFO's end. Each job is a BatchJob (its result word and lines beside its
// payload); the caller watches its result and decides when the office has done enough. The
// destructor kills the office and its whole tree if it still runs.
class LastingOffice {
  public:
    // Starts `office` in the profile `sandbox`; its output goes to `output_file`, its temporary
    // files to `office_tmp` (unless empty). Confined, it sees `sandbox` (which holds its
    // temporary files and its jobs' folders) and its installation only. Throws like
    // BackgroundProcess, and std::system_error when the FIFO cannot be made.
    LastingOffice(const std::string& office, const std::filesystem::path& sandbox,
                  const std::filesystem::path& output_file, const std::filesystem::path& office_tmp,
                  const Confinement& confinement);
    ~LastingOffice();
    LastingOffice(const LastingOffice&) = delete;
    LastingOffice& operator=(const LastingOffice&) = delete;

    // Hands the macro `job`; false when the line could not be written (the source is closed).
    [[nodiscard]] bool submit(const BatchJob& job);

    // True once the office has ended (it is then reaped); never blocks.
    [[nodiscard]] bool poll();

    // Closes the job source, so that the macro returns and the office ends by itself (its
    // profile then stays usable), and waits at most `grace` for that; past it, or when the office
    // does not end, kills it with its whole tree.
    void finish(std::chrono::milliseconds grace) noexcept;

    // Kills the office and its whole tree now.
    void kill() noexcept { m_process->kill_tree(AdoptedOrphans::ignored); }

    [[nodiscard]] const BackgroundProcess& process() const { return *m_process; }

  private:
    ScratchPath m_fifo;
    FileDescriptor m_source;  // the writing end of the FIFO, kept open while jobs may come
    TempFile m_payload;       // names the FIFO
    std::unique_ptr<BackgroundProcess> m_process;
};

}  // namespace pravel
