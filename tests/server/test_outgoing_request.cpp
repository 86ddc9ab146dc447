#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <variant>

#include "server/outgoing_request.h"
#include "support/loopback_peer.h"

namespace pravel {
namespace {

using test::LoopbackPeer;
namespace ip = boost::asio::ip;

TEST(SpecialAddress, EveryNonPublicRangeIsSpecialAndPublicOnesAreNot) {
    struct Case {
        const char* address;
        bool special;
    };
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.255.0.9", true},     {"::1", true},
        {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", true}, {"::", true},
        {"0.0.0.0", true},          {"10.1.2.3", true},        {"172.16.0.1", true},
        {"172.31.255.255", true},   {"192.168.1.1", true},     {"169.254.169.254", true},
        {"100.64.0.1", true},       {"100.127.255.254", true}, {"fe80::1", true},
        {"febf::1", true},          {"fc00::1", true},         {"fd12:3456::1", true},
        {"ff02::1", true},          {"224.0.0.1", true},       {"255.255.255.255", true},
        {"192.0.2.1", true},        {"198.18.0.1", true},      {"64:ff9b::a00:1", true},
        {"2002:7f00:1::", true},    {"2001::1", true},         {"2001:db8::1", true},
        {"8.8.8.8", false},         {"172.32.0.1", false},     {"100.128.0.1", false},
        {"172.15.255.255", false},  {"193.0.0.1", false},      {"2606:4700::1111", false},
        {"2a00:1450::1", false},
    };
    for (const Case& c : cases) {
        // make_address throws on text that is no address, so a mistyped row fails the test instead
        // of passing unnoticed.
        EXPECT_EQ(is_special_address(ip::make_address(c.address)), c.special) << c.address;
    }
}

TEST(UrlPolicyCheck, RefusesWhatThePatternOrTheAddressesDoNotAllow) {
    // The pattern names 127.0.0.1 literally; every other loopback form, name or number is
    // refused all the same.
    const UrlPolicy policy(
        R"(http://(127\.0\.0\.1|localhost|2130706433|0177\.0\.0\.1|0x7f\.1|\[[0-9a-f:.]+\]|8\.8\.8\.8):[0-9]+/.*)");
    struct Case {
        const char* url;
        const char* refusal;  // a part of the refusal's text; empty: allowed
    };
    // The expected texts also fix the order of the checks. A URL with a user name is refused for
    // its form although the pattern does not match it either, and example.com fails at the
    // pattern, before its address matters. The number 2130706433 is 127 * 2^24 + 1, and 0177 and
    // 0x7f are 127 in octal and hex, so these hosts all mean 127.0.0.1.
    const Case cases[] = {
        {"http://127.0.0.1:8080/hook", ""},
        {"http://127.0.0.1:8080/hook?x=1", ""},
        {"http://8.8.8.8:80/x", ""},
        {"http://localhost:8080/hook", "non-public address 127.0.0.1"},
        {"http://2130706433:8080/hook", "non-public address 127.0.0.1"},
        {"http://0177.0.0.1:8080/hook", "non-public address 127.0.0.1"},
        {"http://0x7f.1:8080/hook", "non-public address 127.0.0.1"},
        {"http://[::1]:8080/hook", "non-public address ::1"},
        {"http://[::ffff:127.0.0.1]:8080/hook", "non-public address"},
        {"http://example.com:8080/hook", "does not match"},
        {"http://127.0.0.1:8080", "does not match"},
        {"https://127.0.0.1:8080/hook", "does not match"},
        {"http://user@127.0.0.1:8080/hook", "no absolute http URL"},
        {"http://127.0.0.1:8080/a b", "no absolute http URL"},
        {"http://127.0.0.1:8080/a#frag", "no absolute http URL"},
        {"ftp://127.0.0.1:8080/hook", "no absolute http URL"},
        {"http://127.0.0.1:0/hook", "no absolute http URL"},
    };
    for (const Case& c : cases) {
        const auto checked = policy.check(c.url);
        if (std::string(c.refusal).empty()) {
            // The streamed message is evaluated only when the expectation fails, so std::get does
            // not throw here when the variant holds a CheckedUrl.
            EXPECT_TRUE(std::holds_alternative<CheckedUrl>(checked))
                << c.url << ": " << std::get<std::string>(checked);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(checked)) << c.url;
            EXPECT_NE(std::get<std::string>(checked).find(c.refusal), std::string::npos)
                << c.url << ": " << std::get<std::string>(checked);
        }
    }
}

// The host is a public numeric address and the pattern matches, so neither of these can be the
// reason for the refusal; what remains is the scheme.
TEST(UrlPolicyCheck, AnHttpsUrlThePatternAllowsIsRefusedAsUnsupported) {
    const UrlPolicy policy("https://8\\.8\\.8\\.8/.*");
    const auto checked = policy.check("https://8.8.8.8/hook");
    ASSERT_TRUE(std::holds_alternative<std::string>(checked));
    EXPECT_NE(std::get<std::string>(checked).find("over http only"), std::string::npos);
}

TEST(UrlPolicyCheck, APrivateAddressIsAllowedOnlyWhereThePatternNamesIt) {
    const auto refused = UrlPolicy("http://.*").check("http://127.0.0.1:9/x");
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_NE(std::get<std::string>(refused).find("which the pattern does not name"),
              std::string::npos);
    // A policy built without a pattern refuses even a public address.
    EXPECT_TRUE(std::holds_alternative<std::string>(UrlPolicy().check("http://8.8.8.8/x")));
    const auto named = UrlPolicy("http://\\[::1\\]:9/.*").check("http://[::1]:9/x");
    ASSERT_TRUE(std::holds_alternative<CheckedUrl>(named));
    // The endpoint has to carry the address itself, without the brackets of the URL; at() throws
    // if the list is empty.
    EXPECT_EQ(std::get<CheckedUrl>(named).endpoints.at(0).address(), ip::make_address("::1"));
}

TEST(LiteralAddresses, DottedAndBracketedAddressesOfThePattern) {
    const auto found =
        literal_addresses(R"(^http://(127\.0\.0\.1|\[fe80::1\]|1\.2\.3\.4\.5|a10.0.0.1):)");
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0], ip::make_address("127.0.0.1"));
    EXPECT_EQ(found[1], ip::make_address("fe80::1"));
}

// A policy for the loopback peer of a test: its address named literally.
UrlPolicy peer_policy() { return UrlPolicy(R"(http://127\.0\.0\.1:[0-9]+/.*)"); }

CheckedUrl checked(const UrlPolicy& policy, const std::string& url) {
    auto result = policy.check(url);
    // ADD_FAILURE records the refusal but does not stop; std::get below then throws and ends the
    // test, so the reason is reported before the exception.
    if (auto* refused = std::get_if<std::string>(&result)) ADD_FAILURE() << *refused;
    return std::get<CheckedUrl>(result);
}

// The deadline is a point in time, counted from this call, so limits are made right at the fetch
// they are for. The default byte bound is 1 << 20, that is 1048576 bytes.
OutgoingLimits limits(int seconds, std::uint64_t max_bytes = 1 << 20) {
    OutgoingLimits bounds;
    bounds.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bounds.max_bytes = max_bytes;
    return bounds;
}

struct Fetched {
    OutgoingResult result;
    std::string body;
};

// Checks the URL, sends the request and gathers the answer's body. A refused URL ends the test in
// checked(), so this helper suits URLs the policy allows; refusals of later redirects arrive in
// `result.error`.
Fetched fetch(const UrlPolicy& policy, const std::string& url, const OutgoingRequest& request,
              const OutgoingLimits& bounds) {
    Fetched fetched;
    fetched.result = send_checked(policy, checked(policy, url), request, bounds,
                                  [&fetched](const char* data, std::size_t size) {
                                      // Returning true asks for more data, so nothing but the
                                      // limits cuts the answer short.
                                      fetched.body.append(data, size);
                                      return true;
                                  });
    return fetched;
}

TEST(SendChecked, SendsTheMethodHeadersAndBodyAndReadsTheAnswer) {
    LoopbackPeer peer([](const LoopbackPeer::Request& request) {
        return LoopbackPeer::Reply{200, {}, "got " + request.body};
    });
    OutgoingRequest request;
    request.method = "PUT";
    request.headers = {{"X-Mine", "yes"}};
    request.content_type = "application/pdf";
    request.body = "%PDF";
    const Fetched fetched = fetch(peer_policy(), peer.url("/hook"), request, limits(30));
    EXPECT_EQ(fetched.result.error, "");
    EXPECT_EQ(fetched.result.status, 200);
    EXPECT_EQ(fetched.body, "got %PDF");
    ASSERT_EQ(peer.requests().size(), 1U);
    const LoopbackPeer::Request got = peer.requests()[0];
    EXPECT_EQ(got.method, "PUT");
    EXPECT_EQ(got.target, "/hook");
    // The peer keeps header names in lower case, so "X-Mine" is looked up as "x-mine".
    EXPECT_EQ(got.headers.at("x-mine"), "yes");
    EXPECT_EQ(got.headers.at("content-type"), "application/pdf");
    EXPECT_EQ(got.headers.at("host"), "127.0.0.1:" + std::to_string(peer.port()));
}

// The connection goes to the address that was checked: a host name that resolves to nothing
// (or, at a second lookup, to something else) is never looked up again.
TEST(SendChecked, ConnectsToTheCheckedAddressWithoutASecondLookup) {
    LoopbackPeer peer([](const LoopbackPeer::Request&) {
        return LoopbackPeer::Reply{200, {}, "ok"};
    });
    CheckedUrl url = checked(peer_policy(), peer.url("/x"));
    // Only the name changes; the endpoints found by check() still point at the peer. Names under
    // .invalid are reserved and do not resolve, so a second lookup would make the request fail.
    // The Host header still follows the new name.
    url.parts.host = "no-such-host.invalid";
    OutgoingResult result = send_checked(peer_policy(), url, {}, limits(30),
                                         [](const char*, std::size_t) { return true; });
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(peer.requests().size(), 1U);
    EXPECT_EQ(peer.requests()[0].headers.at("host"),
              "no-such-host.invalid:" + std::to_string(peer.port()));
}

TEST(SendChecked, FollowsAllowedRedirectsAndStopsAtARefusedOne) {
    LoopbackPeer peer([](const LoopbackPeer::Request& request) {
        if (request.target == "/moved")
            return LoopbackPeer::Reply{302, {{"Location", "/here"}}, ""};
        if (request.target == "/away") {
            return LoopbackPeer::Reply{307, {{"Location", "http://169.254.169.254/latest"}}, ""};
        }
        if (request.target == "/loop") return LoopbackPeer::Reply{301, {{"Location", "/loop"}}, ""};
        return LoopbackPeer::Reply{200, {}, "here"};
    });
    const Fetched moved = fetch(peer_policy(), peer.url("/moved"), {}, limits(30));
    EXPECT_EQ(moved.result.error, "");
    EXPECT_EQ(moved.body, "here");
    // The relative Location "/here" is resolved against the URL that sent it, so the final URL is
    // a full one.
    EXPECT_EQ(moved.result.final_url, peer.url("/here"));

    const Fetched away = fetch(peer_policy(), peer.url("/away"), {}, limits(30));
    EXPECT_NE(away.result.error.find("redirected to a refused URL"), std::string::npos)
        << away.result.error;
    // The peer's list keeps growing over the test and holds 3 requests by now: /moved, /here and
    // /away.
    const std::size_t before = peer.requests().size();
    const Fetched loop = fetch(peer_policy(), peer.url("/loop"), {}, limits(30));
    EXPECT_NE(loop.result.error.find("redirected more than 5 times"), std::string::npos);
    // The first request plus the 5 allowed redirects make 6; the sixth redirect is not followed.
    EXPECT_EQ(peer.requests().size() - before, 6U);
}

TEST(SendChecked, ANonGetRequestDoesNotFollowASeeOther) {
    LoopbackPeer peer([](const LoopbackPeer::Request&) {
        return LoopbackPeer::Reply{303, {{"Location", "/elsewhere"}}, ""};
    });
    OutgoingRequest request;
    request.method = "POST";
    const Fetched fetched = fetch(peer_policy(), peer.url("/hook"), request, limits(30));
    EXPECT_EQ(fetched.result.status, 303);
    // The status is kept next to the error, and the single request below shows that a 303 is not
    // retried either.
    EXPECT_EQ(fetched.result.error, "it answered 303");
    EXPECT_EQ(peer.requests().size(), 1U);
}

TEST(SendChecked, RetriesAServerErrorABoundedNumberOfTimes) {
    std::atomic<int> calls{0};
    LoopbackPeer peer([&calls](const LoopbackPeer::Request& request) {
        // The count is taken once into a local, so the test below uses this request's own number.
        // The counter is atomic because the handler runs while the test's thread waits in fetch().
        const int call = ++calls;
        if (request.target == "/flaky" && call < 3) return LoopbackPeer::Reply{503, {}, ""};
        if (request.target == "/broken") return LoopbackPeer::Reply{500, {}, ""};
        if (request.target == "/missing") return LoopbackPeer::Reply{404, {}, ""};
        return LoopbackPeer::Reply{200, {}, "ok"};
    });
    const Fetched flaky = fetch(peer_policy(), peer.url("/flaky"), {}, limits(60));
    EXPECT_EQ(flaky.result.error, "");
    EXPECT_EQ(flaky.body, "ok");
    // Two answers of 503 and then a 200: the third attempt succeeds.
    EXPECT_EQ(calls.load(), 3);
    // Starting again from 10, the broken target uses calls 11, 12 and 13, so three attempts are
    // the bound. The 404 adds just one, to 14, as a client error is not retried.
    calls = 10;
    const Fetched broken = fetch(peer_policy(), peer.url("/broken"), {}, limits(60));
    EXPECT_EQ(broken.result.error, "it answered 500");
    EXPECT_EQ(calls.load(), 13);
    const Fetched missing = fetch(peer_policy(), peer.url("/missing"), {}, limits(60));
    EXPECT_EQ(missing.result.error, "it answered 404");
    EXPECT_EQ(calls.load(), 14);
}

TEST(SendChecked, AnAnswerOverTheByteBoundIsCutAndASlowOneEndsAtTheDeadline) {
    LoopbackPeer peer([](const LoopbackPeer::Request& request) {
        LoopbackPeer::Reply reply{200, {}, std::string(5000, 'x')};
        // A stalled reply never completes, so the slow fetch can end only through its deadline.
        // Its 5000 bytes stay far below the default byte bound, which keeps the two limits apart.
        reply.stall = request.target == "/slow";
        return reply;
    });
    const Fetched large = fetch(peer_policy(), peer.url("/large"), {}, limits(30, 4096));
    EXPECT_EQ(large.result.error, "its answer is larger than the server takes");
    // The sink may have received a part of the answer before the error, but no more than the 4096
    // bytes allowed.
    EXPECT_LE(large.body.size(), 4096U);

    const auto start = std::chrono::steady_clock::now();
    const Fetched slow = fetch(peer_policy(), peer.url("/slow"), {}, limits(2));
    EXPECT_EQ(slow.result.error, "its answer did not come in time");
    // Bounded by the deadline, not by the peer, which never finishes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(SendChecked, AClosedPortIsAnErrorNotAHang) {
    int port = 0;
    {
        // The peer is there to obtain a port number; leaving the block destroys it, so nothing
        // listens on that port when the fetch starts.
        LoopbackPeer gone([](const LoopbackPeer::Request&) { return LoopbackPeer::Reply{}; });
        port = gone.port();
    }
    const Fetched fetched =
        fetch(peer_policy(), "http://127.0.0.1:" + std::to_string(port) + "/x", {}, limits(30));
    EXPECT_NE(fetched.result.error.find("could not be reached"), std::string::npos)
        << fetched.result.error;
}

}  // namespace
}  // namespace pravel
