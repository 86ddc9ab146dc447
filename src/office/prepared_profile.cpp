#include "office/prepared_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "common/file_io.h"
#include "common/interrupt_removal.h"
#include "common/random_name.h"
#include "exec/background_process.h"
#include "exec/child_status.h"
#include "exec/event_wait.h"
#include "office/assets/embedded_assets.h"
#include "office/office_url.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// The office's set-up at a first start takes a fraction of a second; one that takes longer than
// this is given up (the sandbox then sets itself up as without a prepared profile).
constexpr std::chrono::seconds kPreparationLimit{120};

std::uint64_t fnv1a(std::uint64_t hash, const std::string& text) {
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string file_identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "-";
    std::ostringstream text;
    text << path.string() << ':' << info.st_size << ':' << info.st_mtime << ':' << info.st_ino;
    return text.str();
}

// One prepared profile per office installation: the key changes with the office's path and
// with its program files (an update replaces them).
std::string office_key(const std::string& office) {
    std::error_code ec;
    const fs::path program = fs::canonical(office, ec);
    if (ec) return {};
    const fs::path dir = program.parent_path();
    std::uint64_t hash = 14695981039346656037ULL;
    for (const fs::path& part : {program, dir / "soffice.bin", dir / "versionrc",
                                 dir / ".." / "Resources" / "versionrc"}) {
        hash = fnv1a(hash, file_identity(part));
    }
    std::ostringstream hex;
    hex << std::hex << hash;
    return hex.str();
}

// Runs the office once on `profile` until it has set itself up; true when it ended by itself.
bool run_set_up(const std::string& office, const fs::path& profile) {
    const ChildStatusKept keep_status;
    // The office's own temporary files go with the profile being made, not into the caller's
    // temporary directory (an office ending right after its start leaves them behind).
    boost::process::environment environment = boost::this_process::environment();
    std::error_code ec;
    fs::create_directories(profile / "tmp", ec);
    environment.set("TMPDIR", (profile / "tmp").string());
    BackgroundProcess process(
        office,
        {"--headless", "-env:UserInstallation=" + installation_url(profile.string()),
         "--terminate_after_init"},
        environment, profile / "set-up-output.txt");
    const auto deadline = std::chrono::steady_clock::now() + kPreparationLimit;
    while (!process.poll()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;  // the destructor kills
        (void)wait_readable(process.end_fd(), deadline);
    }
    return process.end_signal() == 0 && process.exit_code() == 0;
}

// Makes the prepared profile at `target` unless another run has made it meanwhile.
void make_prepared(const std::string& office, const fs::path& target) {
    const fs::path building = target.string() + ".tmp-" + random_name_part();
    const RemovedOnInterrupt removal(building);
    std::error_code ec;
    fs::create_directories(building / "user", ec);
    bool made = !ec;
    // With the export defaults the office skips its self-test, as in any sandbox.
    made = made && write_file(building / "user" / "registrymodifications.xcu", kExportDefaults,
                              kExportDefaultsSize);
    made = made && run_set_up(office, building);
    if (made) {
        fs::remove(building / "set-up-output.txt", ec);
        fs::remove_all(building / "tmp", ec);
        fs::remove(building / ".lock", ec);
        // Fails when another run was first: its profile serves as well.
        fs::rename(building, target, ec);
        if (!ec) return;
    }
    fs::remove_all(building, ec);
}

// What is not copied into a sandbox: the files Pravel installs, the office's backups and locks.
bool is_left_out(const fs::path& relative) {
    static const fs::path kDefaults = fs::path("user") / "registrymodifications.xcu";
    static const fs::path kScripts = fs::path("user") / "Scripts";
    static const fs::path kBackups = fs::path("user") / "pack";
    const std::string name = relative.filename().string();
    return relative == kDefaults || relative == kScripts || relative == kBackups || name == ".lock";
}

void copy_tree(const fs::path& from, const fs::path& to, const fs::path& relative) {
    std::error_code ec;
    for (fs::directory_iterator it(from / relative, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = relative / it->path().filename();
        if (is_left_out(entry)) continue;
        if (it->is_directory(ec)) {
            fs::create_directories(to / entry, ec);
            copy_tree(from, to, entry);
        } else if (it->is_regular_file(ec)) {
            fs::copy_file(from / entry, to / entry, fs::copy_options::skip_existing, ec);
        }
    }
}

}  // namespace

fs::path prepared_profile_directory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return fs::path(cache) / "pravel";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache" / "pravel";
    return {};
}

void seed_profile(const fs::path& sandbox, const std::string& office) noexcept {
    try {
        std::error_code ec;
        const fs::path directory = prepared_profile_directory();
        const std::string key = office.empty() ? std::string() : office_key(office);
        if (directory.empty() || key.empty()) return;
        const fs::path prepared = directory / ("profile-" + key);
        if (!fs::is_directory(prepared / "user", ec)) {
            fs::create_directories(directory, ec);
            if (ec) return;
            make_prepared(office, prepared);
            if (!fs::is_directory(prepared / "user", ec)) return;
        }
        fs::create_directories(sandbox / "user", ec);
        if (!ec) copy_tree(prepared, sandbox, "user");
    } catch (...) {
        // Out of memory or the like: the office sets the profile up itself.
    }
}

}  // namespace pravel
