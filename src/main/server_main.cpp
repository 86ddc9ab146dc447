#ifdef __linux__
#include <malloc.h>
#endif
#include <signal.h>

#include <iostream>
#include <memory>

#include "exec/interrupts.h"
#include "exec/office_lookup.h"
#include "exec/process_children.h"
#include "office/confinement.h"
#include "pravel_version.h"
#include "run/office_pool.h"
#include "server/server_run.h"
#include "trace/trace.h"

namespace {

// The service's offices with the process-wide side of running them: the reaper of what they
// leave is set before the first starts, and what is left of them ends after the last, before
// the server's folder goes.
class ServiceOffices final : public pravel::DocumentConverter {
  public:
    explicit ServiceOffices(pravel::PoolSettings settings)
        : m_pool(std::make_unique<pravel::OfficePool>(std::move(settings))) {}

    [[nodiscard]] std::vector<pravel::DocumentResult> convert(
        const pravel::DocumentSettings& options, const std::vector<pravel::Input>& inputs,
        const std::filesystem::path& output_dir) override {
        return m_pool->convert(options, inputs, output_dir);
    }
    [[nodiscard]] Readiness readiness() const override { return m_pool->readiness(); }
    [[nodiscard]] OfficeCounts office_counts() const override { return m_pool->office_counts(); }
    [[nodiscard]] std::string office_version() const override { return m_pool->office_version(); }
    // Every child of this process is an office or what one left: all of them go now, whatever
    // the pool's threads are doing, since the process ends right after. No slot starts another
    // first, lest it make a profile after the server's folder is removed.
    void abandon() noexcept override {
        m_pool->stop_starting();
        m_children.end_all();
    }

  private:
    pravel::ProcessChildren m_children;  // first: it outlives the pool
    std::unique_ptr<pravel::OfficePool> m_pool;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef M_ARENA_MAX
    // Each connection thread would otherwise get a malloc arena of its own, which glibc keeps
    // after the thread's request: with 64 connection threads that alone doubles the server's
    // resident memory. Two arenas are enough for a server whose work is done by the offices.
    ::mallopt(M_ARENA_MAX, 2);
#endif
    // run_server blocks the stop signals for every thread; the offices must start without that.
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    pravel::keep_signal_mask_for_exec(mask);
    const auto make_converter = [](const pravel::ServerOptions& options,
                                   const std::filesystem::path& temp_root) {
        pravel::PoolSettings settings;
        settings.office = pravel::find_office_executable();
        settings.offices = options.jobs;
        settings.root =
            options.sandbox_dir.empty() ? temp_root : std::filesystem::path(options.sandbox_dir);
        settings.recycle = options.recycle;
        settings.time_limit = std::chrono::seconds(options.timeout_seconds);
        // Rounded up: a bound of a few bytes is still a bound.
        settings.max_memory_kib = static_cast<std::size_t>((options.max_memory + 1023) / 1024);
        // Fail closed: a server that cannot confine its offices does not start unless told to.
        if (options.no_confine) {
            std::cerr << pravel::kServerTag
                      << "offices not confined (--no-confine): a document's links to local files "
                         "are followed"
                      << std::endl;
        } else if (!settings.office.empty()) {
            settings.confinement = pravel::set_up_confinement(settings.office, pravel::kServerTag);
        }
        return std::unique_ptr<pravel::DocumentConverter>(
            std::make_unique<ServiceOffices>(settings));
    };
    return pravel::run_server(argc, argv, pravel::kVersionBanner, pravel::kVersionText,
                              make_converter);
}
