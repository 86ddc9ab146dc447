#pragma once

// The kinds of folder a sweep of ended owners' temporary folders meets, for the tests of each
// place that sweeps.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_descriptor.h"
#include "common/temp_files.h"
#include "support/test_support.h"

namespace pravel::test {

enum class Fate { removed, kept };

struct OwnerFolder {
    std::string kind;
    std::filesystem::path path;
    Fate fate;
};

// Made in `base` under `prefix`, each holding user/file: the folder of an owner that ended (its
// lock file free) and the ones a sweep must keep: one whose lock this object holds (a live owner),
// one without the lock file, one with only a kept sandbox's lock, one whose name is not the
// prefix and hex digits, a symbolic link to an ended owner's folder, a lock file that is a
// symbolic link, and, when the test runs as root, one of the user nobody. All are removed at the
// end.
class OwnerFolders {
  public:
    OwnerFolders(const std::filesystem::path& base, const std::string& prefix) {
        namespace fs = std::filesystem;
        const auto make = [&](const std::string& kind, const std::string& name, Fate fate) {
            const fs::path path = base / name;
            fs::create_directories(path / "user");
            write_file(path / "user" / "file", "x");
            m_folders.push_back({kind, path, fate});
            return path;
        };
        write_file(make("ended owner", prefix + "1a2b", Fate::removed) / kOwnerLockName, "");
        const fs::path live = make("live owner", prefix + "3c4d", Fate::kept) / kOwnerLockName;
        write_file(live, "");
        m_held.reset(::open(live.c_str(), O_RDWR | O_CLOEXEC));
        EXPECT_EQ(::flock(m_held.get(), LOCK_EX | LOCK_NB), 0);
        (void)make("no lock file", prefix + "5e6f", Fate::kept);
        write_file(make("kept sandbox", prefix + "7a8b", Fate::kept) / "pravel.lock", "");
        write_file(make("other name", prefix + "-12-9c0d", Fate::kept) / kOwnerLockName, "");
        const fs::path target = make("link target", "target-of-" + prefix, Fate::kept);
        write_file(target / kOwnerLockName, "");
        fs::create_directory_symlink(target, base / (prefix + "e1f2"));
        m_folders.push_back({"symbolic link", base / (prefix + "e1f2"), Fate::kept});
        const fs::path linked_lock = make("linked lock", prefix + "a3b4", Fate::kept);
        fs::create_symlink(target / kOwnerLockName, linked_lock / kOwnerLockName);
        const struct passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() == 0 && nobody != nullptr) {
            const fs::path other = make("other user", prefix + "c5d6", Fate::kept);
            write_file(other / kOwnerLockName, "");
            EXPECT_EQ(::chown(other.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            EXPECT_EQ(::chown((other / kOwnerLockName).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
    }

    ~OwnerFolders() {
        for (const OwnerFolder& folder : m_folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder.path, ignored);
        }
    }
    OwnerFolders(const OwnerFolders&) = delete;
    OwnerFolders& operator=(const OwnerFolders&) = delete;

    // Each folder is gone or still holds user/file, as its kind says.
    void expect_swept() const {
        for (const OwnerFolder& folder : m_folders) {
            SCOPED_TRACE(folder.kind);
            const bool kept = std::filesystem::exists(folder.path / "user" / "file");
            EXPECT_EQ(kept, folder.fate == Fate::kept) << folder.path;
            if (folder.fate == Fate::removed) {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path)));
            }
        }
    }

  private:
    std::vector<OwnerFolder> m_folders;
    FileDescriptor m_held;  // the live owner's lock
};

}  // namespace pravel::test
