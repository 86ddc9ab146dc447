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
                             const Confinement& confinement)
    : m_fifo(make_fifo(sandbox)), m_payload(sandbox, "source.", ".json") {
    // Read and write: the open does not wait for the macro to open its end, and the FIFO has a
    // writer until finish() closes it, so the macro never sees its end early. Close-on-exec, so
    // that the office holds no writing end of its own and does see the end.
    m_source.reset(::open(m_fifo.path().c_str(), O_RDWR | O_CLOEXEC));
    if (!m_source.is_open()) {
        throw std::system_error(errno, std::generic_category(), "cannot open the job source");
    }
    write_job_source(m_payload.path(), m_fifo.path());
    (void)set_linked_content_blocked(sandbox, confinement.confined());
    const ConfinedCommand command = confined_command(
        confinement, office, office_arguments(sandbox.string()), {{fs::absolute(sandbox)}, {}});
    m_process = std::make_unique<BackgroundProcess>(
        command.program, command.args, office_environment(m_payload.path(), office_tmp),
        output_file);
}

LastingOffice::~LastingOffice() { kill(); }

bool LastingOffice::submit(const BatchJob& job) {
    if (!m_source.is_open()) return false;
    const std::string line = job.payload().string() + "\n";
    // Shorter than PIPE_BUF in practice and written whole: the macro never reads half a path.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_source.get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool LastingOffice::poll() { return m_process->poll(); }

void LastingOffice::finish(std::chrono::milliseconds grace) noexcept {
    (void)m_source.close();
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!m_process->poll() && std::chrono::steady_clock::now() < until) {
        (void)wait_readable(m_process->end_fd(), until);
    }
    kill();
}

}  // namespace pravel
