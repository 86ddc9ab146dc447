#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/convert_answer.h"
#include "server/document_converter.h"
#include "server/outgoing_request.h"

namespace pravel {

// What a request of that API's routes asks the server to send or fetch besides converting: the
// result delivered to a webhook instead of the answer, and documents fetched from URLs. Read
// here; every URL is checked by the server's UrlPolicy when the request is worked off.

struct WebhookOrder {
    std::string url;
    std::string error_url;  // empty: a failure is only logged
    std::string method = "POST";
    std::string error_method = "POST";
    HeaderList extra_headers;   // sent with either delivery
    int seconds = 0;            // a bound of the client's own (version 6); 0: none
    int accepted_status = 204;  // the answer to the request itself
};

struct DownloadOrder {
    std::string url;
    HeaderList headers;
};

// The webhook that the version 8 headers (Gotenberg-Webhook-Url and its siblings) ask for, or
// nothing without them; the error text when they cannot be obeyed.
[[nodiscard]] std::variant<std::optional<WebhookOrder>, std::string> read_webhook_headers(
    const HeaderList& headers);

// The version 6 route's webhook: the webhookURL field, webhookURLTimeout, and its extra headers
// in Gotenberg-Webhookurl-<name> headers; nothing when `url` is empty.
[[nodiscard]] std::variant<std::optional<WebhookOrder>, std::string> read_office_webhook(
    const std::string& url, const std::string& timeout, const HeaderList& headers);

// The downloadFrom field: a JSON array of {"url": ..., "extraHttpHeaders": {...}} (an object
// alone counts as one); only documents ("field" empty or absent) are fetched.
[[nodiscard]] std::variant<std::vector<DownloadOrder>, std::string> read_download_from(
    const std::string& value);

// Why fetching or sending failed, as the route's answer tells it.
struct RemoteFailure {
    int status = 400;
    std::string error;
};

// Fetches one document to a new file of mode 0600 in its own folder `folder` (made here), named
// after the answer's Content-Disposition file name or else the URL's last path segment, made
// safe as an upload's name.
[[nodiscard]] std::variant<Input, RemoteFailure> fetch_document(const UrlPolicy& policy,
                                                                const CheckedUrl& url,
                                                                const DownloadOrder& order,
                                                                const std::filesystem::path& folder,
                                                                const OutgoingLimits& limits);

// A webhook whose URLs passed the policy's checks, to be sent to the addresses checked.
struct CheckedWebhook {
    WebhookOrder order;
    CheckedUrl url;
    std::optional<CheckedUrl> error_url;
};

// Checks both URLs of `order`; the refusal's text when one does not pass.
[[nodiscard]] std::variant<CheckedWebhook, std::string> check_webhook(const UrlPolicy& policy,
                                                                      const WebhookOrder& order);

// Sends `answer` (a converted request's, or its error) to the webhook's URL or error URL, with
// the request id in Gotenberg-Trace; nothing when it was delivered, else the error text (also
// for an error that had no error URL to go to).
[[nodiscard]] std::optional<std::string> deliver_answer(const UrlPolicy& policy,
                                                        const CheckedWebhook& webhook,
                                                        const ServiceAnswer& answer,
                                                        const std::string& request_id,
                                                        const OutgoingLimits& limits);

// Whether the answer is the result, which goes to the webhook's URL; an error goes to its error
// URL.
[[nodiscard]] inline bool is_result(const ServiceAnswer& answer) {
    return answer.status / 100 == 2;
}

}  // namespace pravel
