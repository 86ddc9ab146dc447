#include "common/interrupt_removal.h"

#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Its mutex is taken by the clean-up and never given back.
struct Registry {
    std::mutex mutex;
    std::uint64_t last_id = 0;
    std::map<std::uint64_t, fs::path> paths;
};

Registry& registry() {
    // Never destroyed: the clean-up may run while static objects are destroyed at exit.
    static Registry* const instance = new Registry;
    return *instance;
}

void deregister(std::uint64_t id) noexcept {
    if (id == 0) return;
    try {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.paths.erase(id);
    } catch (...) {
        // Only a broken mutex throws here, and a destructor calls this: the path stays
        // registered, which at worst removes a finished file after an interrupt.
    }
}

}  // namespace

RemovedOnInterrupt::RemovedOnInterrupt(const fs::path& path) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.paths.emplace(++r.last_id, path);
    m_id = r.last_id;
}

RemovedOnInterrupt::~RemovedOnInterrupt() { deregister(m_id); }

RemovedOnInterrupt::RemovedOnInterrupt(RemovedOnInterrupt&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)) {}

RemovedOnInterrupt& RemovedOnInterrupt::operator=(RemovedOnInterrupt&& other) noexcept {
    if (this != &other) {
        deregister(m_id);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CreationBeforeRemoval::CreationBeforeRemoval() { registry().mutex.lock(); }

CreationBeforeRemoval::~CreationBeforeRemoval() { registry().mutex.unlock(); }

void remove_paths_for_interrupt() noexcept {
    Registry& r = registry();
    try {
        r.mutex.lock();
    } catch (...) {
        return;
    }
    for (const auto& [id, path] : r.paths) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

}  // namespace pravel
