#pragma once

#include <cstdint>
#include <filesystem>

namespace pravel {

// Registers a temporary path (a file, or a directory with its content) for removal by the
// clean-up after an interrupt, for as long as the object lives. It removes nothing itself: the
// owner of the path removes it at the ordinary end. Thread-safe.
class RemovedOnInterrupt {
  public:
    RemovedOnInterrupt() = default;  // registers nothing
    explicit RemovedOnInterrupt(const std::filesystem::path& path);
    // Ends the registration; waits for good once remove_paths_for_interrupt has begun.
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(RemovedOnInterrupt&& other) noexcept;
    RemovedOnInterrupt& operator=(RemovedOnInterrupt&& other) noexcept;
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

  private:
    std::uint64_t m_id = 0;  // 0: nothing registered
};

// Holds off the clean-up after an interrupt while a file is made inside a registered path, for
// as long as the object lives, so that the file is either removed with that path or never made.
// Made once the clean-up has begun, it waits for good, as a registration does. Registering or
// deregistering a path while one lives on the same thread deadlocks: keep its scope to the
// writing of the file.
class CreationBeforeRemoval {
  public:
    CreationBeforeRemoval();
    ~CreationBeforeRemoval();
    CreationBeforeRemoval(const CreationBeforeRemoval&) = delete;
    CreationBeforeRemoval& operator=(const CreationBeforeRemoval&) = delete;
};

// Removes every registered path, and from then on makes every registration and deregistration
// wait for good: for the clean-up after a signal, which ends the process next.
void remove_paths_for_interrupt() noexcept;

}  // namespace pravel
