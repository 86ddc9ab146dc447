/*
 * Runs `parse_server_url` over accepted and refused addresses, comparing the origin, the base path
 * and the shown text of each accepted one.
 */
#include <gtest/gtest.h>

#include "client/server_url.h"

namespace pravel {
namespace {

TEST(ServerUrl, TheFormsAServerIsNamedBy) {
    struct Case {
        std::string text;
        std::string origin;  // empty: refused
        std::string base_path;
        std::string shown;
    };
    // A missing port is filled in by scheme, 80 for http and 443 for https, in the origin only.
    // Ports 0 and 65536 lie just outside the valid range and are refused.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:3000", "http://127.0.0.1:3000", "", "http://127.0.0.1:3000"},
        {"http://127.0.0.1:3000/", "http://127.0.0.1:3000", "", "http://127.0.0.1:3000"},
        {"HTTP://localhost", "http://localhost:80", "", "HTTP://localhost"},
        {"https://pdf.example.org/pravel/", "https://pdf.example.org:443", "/pravel",
         "https://pdf.example.org/pravel"},
        {"http://[::1]:8080/a/b", "http://[::1]:8080", "/a/b", "http://[::1]:8080/a/b"},
        {"ftp://host:21", "", "", ""},
        {"127.0.0.1:3000", "", "", ""},
        {"http://", "", "", ""},
        {"http://:3000", "", "", ""},
        {"http://host:0", "", "", ""},
        {"http://host:65536", "", "", ""},
        {"http://host:12x", "", "", ""},
        {"http://user@host:3000", "", "", ""},
        {"http://host:3000/convert?x=1", "", "", ""},
        {"http://host:3000/#top", "", "", ""},
        {"http://[::1:3000", "", "", ""},
        {"http://ho st:3000", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ServerUrl> url = parse_server_url(c.text);
        if (c.origin.empty()) {
            EXPECT_FALSE(url);
            continue;
        }
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->origin(), c.origin);
        EXPECT_EQ(url->base_path, c.base_path);
        EXPECT_EQ(url->shown, c.shown);
    }
}

}  // namespace
}  // namespace pravel
