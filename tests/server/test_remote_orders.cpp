/*
 * Checks how webhook and download orders are read from request headers and form values. Each
 * reader returns a variant: a refusal text, or the order, which for webhooks is an optional that
 * stays empty when none was asked for. The tests rule out a refusal first and then look into the
 * order, since std::get throws on the wrong alternative. No request is sent here; the URLs are
 * just carried through.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "server/remote_orders.h"

namespace pravel {
namespace {

// Gives "" both for an order and for no order at all, so a test that needs an order must still
// check the optional.
std::string refusal(const std::variant<std::optional<WebhookOrder>, std::string>& read) {
    return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "";
}

TEST(WebhookHeaders, TakesThatApisHeaders) {
    const auto read = read_webhook_headers(
        {{"gotenberg-webhook-url", "http://127.0.0.1:1/ok"},
         {"Gotenberg-Webhook-Error-Url", "http://127.0.0.1:1/error"},
         {"Gotenberg-Webhook-Method", "put"},
         {"Gotenberg-Webhook-Error-Method", "PATCH"},
         {"Gotenberg-Webhook-Extra-Http-Headers", R"({"Authorization": "Bearer x", "X-A": "1"})"}});
    ASSERT_EQ(refusal(read), "");
    // A reference into `read`, which therefore has to outlive it.
    const std::optional<WebhookOrder>& order = std::get<std::optional<WebhookOrder>>(read);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->url, "http://127.0.0.1:1/ok");
    EXPECT_EQ(order->error_url, "http://127.0.0.1:1/error");
    // Methods are turned to upper case, and header names match in any case, as the first header
    // above is written in lower case.
    EXPECT_EQ(order->method, "PUT");
    EXPECT_EQ(order->error_method, "PATCH");
    EXPECT_EQ(order->accepted_status, 204);
    ASSERT_EQ(order->extra_headers.size(), 2U);
    EXPECT_EQ(order->extra_headers[0].first, "Authorization");
    EXPECT_EQ(order->extra_headers[0].second, "Bearer x");
    // Without webhook headers the result is an empty optional, not a refusal.
    EXPECT_FALSE(std::get<std::optional<WebhookOrder>>(read_webhook_headers({})));
}

TEST(WebhookHeaders, RefusesWhatCouldInjectOrMisroute) {
    const std::string url = "http://127.0.0.1:1/ok";
    struct Case {
        HeaderList headers;
        const char* refusal;
    };
    // In the raw strings \r\n is still a JSON escape and becomes a real line break only when
    // parsed, so the check has to look at the decoded text. Otherwise "1\r\nX-Injected: 2" would
    // add a header of its own to the outgoing request. Host and Content-Length are refused because
    // they decide where a request belongs and where its body ends.
    const Case cases[] = {
        {{{"Gotenberg-Webhook-Error-Url", url}}, "needs 'Gotenberg-Webhook-Url'"},
        {{{"Gotenberg-Webhook-Url", url}, {"Gotenberg-Webhook-Method", "GET"}},
         "method 'GET' is invalid"},
        {{{"Gotenberg-Webhook-Url", url}, {"Gotenberg-Webhook-Error-Method", "DELETE"}},
         "method 'DELETE' is invalid"},
        {{{"Gotenberg-Webhook-Url", url},
          {"Gotenberg-Webhook-Extra-Http-Headers", R"({"X-A": "1\r\nX-Injected: 2"})"}},
         "holds a control character"},
        {{{"Gotenberg-Webhook-Url", url},
          {"Gotenberg-Webhook-Extra-Http-Headers", R"({"X-A\nB": "1"})"}},
         "header name 'X-A\nB' is malformed"},
        {{{"Gotenberg-Webhook-Url", url},
          {"Gotenberg-Webhook-Extra-Http-Headers", R"({"Host": "elsewhere"})"}},
         "header 'Host' cannot be set"},
        {{{"Gotenberg-Webhook-Url", url},
          {"Gotenberg-Webhook-Extra-Http-Headers", R"({"Content-Length": "0"})"}},
         "header 'Content-Length' cannot be set"},
        {{{"Gotenberg-Webhook-Url", url},
          {"Gotenberg-Webhook-Extra-Http-Headers", R"({"X-A": 1})"}},
         "is no text"},
        {{{"Gotenberg-Webhook-Url", url}, {"Gotenberg-Webhook-Extra-Http-Headers", "[1]"}},
         "expected a JSON object"},
        {{{"Gotenberg-Webhook-Url", url}, {"Gotenberg-Webhook-Extra-Http-Headers", "{"}},
         "expected a JSON object"},
    };
    for (const Case& c : cases) {
        const std::string text = refusal(read_webhook_headers(c.headers));
        // If the headers were taken after all, `text` is empty and the search fails, so a missing
        // refusal is caught too.
        EXPECT_NE(text.find(c.refusal), std::string::npos) << c.refusal << " / " << text;
    }
}

TEST(OfficeWebhook, TakesTheFieldItsTimeoutAndItsHeaderPrefix) {
    const auto read = read_office_webhook(
        "http://127.0.0.1:1/ok", "2.5",
        {{"Gotenberg-Webhookurl-X-Key", "secret"}, {"Gotenberg-Remoteurl-X-Other", "no"}});
    ASSERT_EQ(refusal(read), "");
    const std::optional<WebhookOrder>& order = std::get<std::optional<WebhookOrder>>(read);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->accepted_status, 200);
    // The fraction is not cut off: "2.5" gives 3 seconds, so the caller gets no less time than
    // asked for.
    EXPECT_EQ(order->seconds, 3);
    // Only the header with the webhook prefix counts, and the prefix is removed from its name; the
    // one for remote URLs is left out.
    ASSERT_EQ(order->extra_headers.size(), 1U);
    EXPECT_EQ(order->extra_headers[0].first, "X-Key");
    EXPECT_NE(refusal(read_office_webhook("http://x/", "soon", {})).find("webhookURLTimeout"),
              std::string::npos);
    // The timeout is empty here, which is allowed, so the refusal comes from the header's value.
    EXPECT_NE(refusal(read_office_webhook("http://x/", "", {{"Gotenberg-Webhookurl-A", "1\r\n"}}))
                  .find("control character"),
              std::string::npos);
    // An empty URL means that no webhook was ordered.
    EXPECT_FALSE(std::get<std::optional<WebhookOrder>>(read_office_webhook("", "", {})));
}

TEST(DownloadFrom, ReadsThatApisEntries) {
    const auto read = read_download_from(
        R"([{"url": "http://127.0.0.1:1/a.docx", "extraHttpHeaders": {"X-A": "1"}},
            {"url": "http://127.0.0.1:1/b.odt", "field": ""}])");
    ASSERT_TRUE((std::holds_alternative<std::vector<DownloadOrder>>(read)));
    const auto& orders = std::get<std::vector<DownloadOrder>>(read);
    // The second entry has an empty "field", which is treated like a missing one, while a value
    // such as "embedded" is refused below.
    ASSERT_EQ(orders.size(), 2U);
    EXPECT_EQ(orders[0].url, "http://127.0.0.1:1/a.docx");
    ASSERT_EQ(orders[0].headers.size(), 1U);
    EXPECT_EQ(orders[1].url, "http://127.0.0.1:1/b.odt");
    // A single object without the array around it is read as a list of one.
    const auto one = read_download_from(R"({"url": "http://127.0.0.1:1/a.docx"})");
    EXPECT_EQ(std::get<std::vector<DownloadOrder>>(one).size(), 1U);

    // Each row pairs a value with a part of its refusal, from text that is no JSON to a header
    // value whose \n decodes to a line break.
    const std::pair<const char*, const char*> refused[] = {
        {"nothing", "expected a JSON array"},
        {"[1]", "needs a \"url\" text"},
        {R"([{"url": 5}])", "needs a \"url\" text"},
        {R"([{"url": "http://x/a", "field": "embedded"}])", "'field' is not implemented"},
        {R"([{"url": "http://x/a", "extraHttpHeaders": {"X": "a\nb"}}])", "control character"},
    };
    for (const auto& [value, text] : refused) {
        const auto got = read_download_from(value);
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << value;
        EXPECT_NE(std::get<std::string>(got).find(text), std::string::npos)
            << value << ": " << std::get<std::string>(got);
    }
}

}  // namespace
}  // namespace pravel
