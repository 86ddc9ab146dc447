#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/folder_watch.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

// Whether `fd` is readable, waiting at most `milliseconds` (0: not at all).
bool readable(int fd, int milliseconds) {
    pollfd polled{fd, POLLIN, 0};
    return ::poll(&polled, 1, milliseconds) > 0;
}

// A bound that only a missing event reaches: the events come as the writes do.
constexpr int kBound = 60000;

// Each way another process leaves a file in the folder wakes the watch, which sleeps again once
// drained; an office's PDF or output file, still open while it grows, wakes it too.
TEST(FolderWatchTest, EachKindOfChangeWakesItUntilDrained) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, std::ofstream& kept)> change;
    };
    const std::vector<Case> cases{
        {"written and closed",
         [](const fs::path& f, std::ofstream&) {
             test::write_file(f / "job.result", "exported\n");
         }},
        {"renamed into it",
         [](const fs::path& f, std::ofstream&) {
             test::write_file(f.parent_path() / "aside", "exported\n");
             fs::rename(f.parent_path() / "aside", f / "job.result");
         }},
        {"grown while kept open",
         [](const fs::path&, std::ofstream& kept) { kept << "a line" << std::flush; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const fs::path folder = scratch / "jobs";
        fs::create_directory(folder);
        std::ofstream kept(folder / "office-output.txt");
        const FolderWatch watch(folder);
        ASSERT_GE(watch.fd(), 0);
        EXPECT_FALSE(readable(watch.fd(), 0));
        c.change(folder, kept);
        EXPECT_TRUE(readable(watch.fd(), kBound));
        watch.drain();
        EXPECT_FALSE(readable(watch.fd(), 0));
    }
}

// Only the folder itself is watched: an office's profile below it changes all the time.
TEST(FolderWatchTest, ASubfoldersChangesDoNotWakeIt) {
    ScratchDir scratch;
    fs::create_directories(scratch / "user" / "config");
    const FolderWatch watch(scratch.path());
    test::write_file(scratch / "user" / "config" / "registry.xcu", "<x/>");
    EXPECT_FALSE(readable(watch.fd(), 0));
    test::write_file(scratch / "payload.result", "exported\n");
    EXPECT_TRUE(readable(watch.fd(), kBound));
}

TEST(FolderWatchTest, AMissingFolderHasNoDescriptor) {
    ScratchDir scratch;
    const FolderWatch watch(scratch / "missing");
    EXPECT_EQ(watch.fd(), -1);
    watch.drain();
}

}  // namespace
}  // namespace pravel
