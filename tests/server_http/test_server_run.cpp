#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server_http/http_test_support.h"
#include "support/owner_folders.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// The server's root folders in `tmp`.
std::vector<std::string> root_folders(const fs::path& tmp) {
    return entries_starting_with(tmp, "pravel-server-");
}

// A server killed with a request in flight leaves its folder, upload and all; the next server
// started on the same temporary folder removes it, with the other folders of ended servers, in
// one line, and keeps every folder that is not surely such a one.
TEST(ServerRun, AStartingServerRemovesTheFoldersOfKilledServersOnly) {
    const ScratchDir scratch;
    write_file(scratch / "hold-a.odt", "held");
    fs::path killed_root;
    {
        RunningServer killed(scratch, {});
        ASSERT_TRUE(killed.ready());
        BackgroundCurl held(scratch, killed.url("/convert"),
                            {"-F", "files=@" + (scratch / "hold-a.odt").string()});
        ASSERT_TRUE(wait_for_file(killed.control() / "started"));
        ASSERT_EQ(root_folders(killed.tmp()).size(), 1u);
        killed_root = killed.tmp() / root_folders(killed.tmp()).front();
        ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
        (void)killed.process().finish();
        (void)held.finish();
    }
    ASSERT_TRUE(fs::exists(killed_root / "requests"));
    const OwnerFolders folders(scratch / "tmp", "pravel-server-");

    RunningServer next(scratch, {});
    ASSERT_TRUE(next.ready());
    EXPECT_NE(next.process().error_text().find(
                  "Pravel [server] removed 2 folders of servers that ended\n"),
              std::string::npos)
        << next.process().error_text();
    EXPECT_FALSE(fs::exists(killed_root));
    folders.expect_swept();
}

// An empty TMPDIR means the default folder, as it does for the command line and for mktemp.
TEST(ServerRun, AnEmptyTemporaryFolderVariableMeansTheDefault) {
    const ScratchDir scratch;
    write_file(scratch / "a.odt", "small");
    RunningServer server(scratch, {}, PRAVEL_STAND_IN_SERVER, {{"TMPDIR", std::string()}});
    ASSERT_TRUE(server.ready()) << server.process().error_text();
    const HttpAnswer answer =
        curl(scratch, server.url("/convert"), {"-F", "files=@" + (scratch / "a.odt").string()});
    EXPECT_EQ(answer.code, 200) << answer.body;
    // Stopped in order, so that its folder in the default one goes with it.
    ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
    const RunResult ended = server.process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
}

// With the umask most systems start services with, a request's upload in flight, and every folder
// on the way to it that the server itself makes, stay the server's user's own.
TEST(ServerRun, AnUploadInFlightIsUnreadableByAnotherUser) {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root to try the upload as nobody";
    const ScratchDir scratch;
    // Open on the way to the server's folder, so that only the server's own modes keep nobody out.
    fs::permissions(scratch.path(), fs::perms::all);
    fs::create_directory(scratch / "tmp");
    fs::permissions(scratch / "tmp", fs::perms::all);
    write_file(scratch / "hold-a.odt", "held");
    const mode_t saved = ::umask(022);
    RunningServer server(scratch, {});
    ::umask(saved);
    ASSERT_TRUE(server.ready());
    BackgroundCurl held(scratch, server.url("/convert"),
                        {"-F", "files=@" + (scratch / "hold-a.odt").string()});
    ASSERT_TRUE(wait_for_file(server.control() / "started"));

    std::vector<fs::path> uploads;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(server.tmp())) {
        if (entry.path().filename() == "hold-a.odt") uploads.push_back(entry.path());
    }
    ASSERT_EQ(uploads.size(), 1u);
    const fs::path root = server.tmp() / root_folders(server.tmp()).front();
    fs::path request = uploads.front();
    while (request.has_parent_path() && request.parent_path() != root / "requests") {
        request = request.parent_path();
    }
    for (const fs::path& folder : {root, root / "requests", request}) {
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
    RunOptions as_nobody;
    as_nobody.run_as_user = "nobody";
    const RunResult read = run({"/bin/cat", uploads.front().string()}, as_nobody);
    EXPECT_NE(read.status, 0) << read.out;
    EXPECT_EQ(read.out, "");

    write_file(server.control() / "release", "");
    EXPECT_EQ(held.finish().code, 200);
}

}  // namespace
}  // namespace pravel::test
