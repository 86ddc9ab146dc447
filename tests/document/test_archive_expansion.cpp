#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/archive_expansion.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

// Writes a ZIP with one deflated entry per (name, content).
void write_zip(const fs::path& path,
               const std::vector<std::pair<std::string, std::string>>& parts) {
    int error = 0;
    zip_t* archive = ::zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : parts) {
        zip_source_t* source = ::zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(::zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    // The buffers must live until the archive is written, which zip_close does.
    ASSERT_EQ(::zip_close(archive), 0);
}

TEST(ArchiveExpansionTest, ReadsTheDeclaredSizesOfAnArchiveOnly) {
    ScratchDir dir;
    const std::string text(100000, 'x');
    write_zip(dir / "small.odt",
              {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", text}});
    const ArchiveExpansion small = read_archive_expansion(dir / "small.odt");
    EXPECT_TRUE(small.is_archive);
    EXPECT_EQ(small.expanded, text.size() + 39);
    EXPECT_LT(small.packed, small.expanded);
    EXPECT_EQ(small.worst_ratio, 0u);  // no part is large enough to be judged by its ratio

    // Not archives, or not readable as one: left to the office. A FIFO is not even opened.
    test::write_file(dir / "flat.fodt", "<?xml version=\"1.0\"?><office:document/>");
    const std::string whole = test::read_file(dir / "small.odt");
    test::write_file(dir / "truncated.odt", whole.substr(0, whole.size() - 30));
    ASSERT_EQ(::mkfifo((dir / "fifo.odt").c_str(), 0600), 0);
    for (const char* name : {"flat.fodt", "truncated.odt", "fifo.odt", "missing.odt"}) {
        EXPECT_FALSE(read_archive_expansion(dir / name).is_archive) << name;
        EXPECT_EQ(expansion_refusal((dir / name).string(), 1), "") << name;
    }
}

// Both bounds on one bomb of 20 MiB of zeros (a few KiB on disk): the total against the limit
// given, and the ratio of its one large part whatever the limit.
TEST(ArchiveExpansionTest, RefusesPastTheLimitOrAnAbsurdRatio) {
    ScratchDir dir;
    const std::string zeros(20u << 20, '\0');
    const std::string varied = [] {
        std::string text;
        for (unsigned i = 0; text.size() < (11u << 20); ++i)
            text += std::to_string(i * 2654435761u);
        return text;
    }();
    write_zip(dir / "bomb.docx", {{"word/document.xml", zeros}});
    write_zip(dir / "large.docx", {{"word/document.xml", varied}});
    const std::string bomb = (dir / "bomb.docx").string();

    const ArchiveExpansion expansion = read_archive_expansion(bomb);
    EXPECT_EQ(expansion.expanded, 20u << 20);
    EXPECT_GT(expansion.worst_ratio, kAbsurdRatio);
    EXPECT_EQ(expansion.worst_name, "word/document.xml");
    EXPECT_EQ(
        expansion_refusal(bomb, 10u << 20),
        "Pravel [convert] '" + bomb + "' would expand to 20 MiB (limit 10 MiB); not opened\n");
    EXPECT_EQ(expansion_refusal(bomb, 512u << 20),
              "Pravel [convert] '" + bomb + "' would expand its part " + "'word/document.xml' " +
                  std::to_string(expansion.worst_ratio) +
                  " times, to 20 MiB (limit 200 times for a part over 10 MiB); not opened\n");
    // A large part that compresses as real text does passes.
    EXPECT_EQ(expansion_refusal((dir / "large.docx").string(), 512u << 20), "");
}

}  // namespace
}  // namespace pravel
