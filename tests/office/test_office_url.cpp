/*
 * Checks that installation_url turns a path into a file URL, percent-encoding it byte by byte and
 * completing a relative path from the current directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "office/office_url.h"

namespace pravel {
namespace {

TEST(InstallationUrlTest, EncodesEverythingOutsideTheUnreservedSet) {
    // In UTF-8 ü is the two bytes C3 BC, hence %C3%BC; slashes stay.
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/tmp/loffice-sandbox1f3a", "file:///tmp/loffice-sandbox1f3a"},
        {"/tmp/a b#c%d", "file:///tmp/a%20b%23c%25d"},
        {"/tmp/x_y.z~-/", "file:///tmp/x_y.z~-/"},
        {"/tmp/Grün?&=\"'", "file:///tmp/Gr%C3%BCn%3F%26%3D%22%27"},
    };
    for (const auto& c : cases) EXPECT_EQ(installation_url(c.path), c.url);
}

TEST(InstallationUrlTest, RelativePathIsMadeAbsolute) {
    EXPECT_EQ(installation_url("sb/x"),
              "file://" + std::filesystem::current_path().string() + "/sb/x");
}

}  // namespace
}  // namespace pravel
