/*
 * Runs the removal of registered paths inside a forked child and then looks at the scratch folder
 * from the parent. The child registers paths directly and through TempDirectory, TempFile and
 * ScratchPath, calls remove_paths_for_interrupt and reports the two generated names. The parent
 * expects that only the file whose registration had already ended is left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/interrupt_removal.h"
#include "common/temp_files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

TEST(InterruptRemovalTest, RemovesWhatIsRegisteredAtThatMoment) {
    ScratchDir dir;
    // In a forked process: the removal is final for the process, and every registration still
    // alive afterwards would wait for good, so those objects are never destroyed.
    const test::ChildResult child =
        test::run_in_child(test::Trace::off, test::Privileges::unchanged, [&] {
            fs::create_directories(dir / "tree" / "deep");
            test::write_file(dir / "tree" / "deep" / "file", "x");
            test::write_file(dir / "plain", "x");
            test::write_file(dir / "ended", "x");
            test::write_file(dir / "moved-from", "x");
            new RemovedOnInterrupt(dir / "tree");
            new RemovedOnInterrupt(dir / "plain");
            // A registered path that does not exist must not keep the others from being removed.
            new RemovedOnInterrupt(dir / "not-there");
            { const RemovedOnInterrupt ended(dir / "ended"); }
            // A moved registration is one registration: the moved-from object ends nothing.
            auto* moved = new RemovedOnInterrupt(dir / "moved-from");
            new RemovedOnInterrupt(std::move(*moved));
            auto* temporary_dir = new TempDirectory(dir.path(), "sandbox.");
            auto* temporary_file = new TempFile(dir.path(), "payload.", ".json");
            auto* scratch = new ScratchPath(dir / "office.pdf");
            test::write_file(scratch->path(), "%PDF-");
            // The generated names are taken before the removal and travel back as the child's
            // report, which is printed if the final listing is wrong.
            const std::string made =
                temporary_dir->path().string() + " " + temporary_file->path().string();
            remove_paths_for_interrupt();
            return made;
        });
    ASSERT_EQ(child.status, 0) << child.report;
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "plain"));
    EXPECT_TRUE(fs::exists(dir / "ended"));
    EXPECT_FALSE(fs::exists(dir / "moved-from"));
    EXPECT_FALSE(fs::exists(dir / "office.pdf"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    // The listing also covers the two generated names, which no check above looks for.
    EXPECT_EQ(left, std::vector<std::string>{"ended"}) << child.report;
}

}  // namespace
}  // namespace pravel
