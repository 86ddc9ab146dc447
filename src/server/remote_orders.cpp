/*
 * Reads what a request's headers and form fields ask for besides converting, then carries it out
 * over HTTP. The readers only parse: each gives orders, an empty result or an error text, and
 * opens no connection. A webhook order goes through check_webhook, and deliver_answer sends to the
 * CheckedWebhook that comes out; fetch_document likewise takes a URL that is already checked. Both
 * send through send_checked, keep no state between calls and report failures as return values.
 */
#include "server/remote_orders.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "common/json_text.h"
#include "server/upload_names.h"
#include "server/upload_store.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr const char* kWebhookUrl = "Gotenberg-Webhook-Url";
constexpr const char* kWebhookErrorUrl = "Gotenberg-Webhook-Error-Url";
constexpr const char* kWebhookMethod = "Gotenberg-Webhook-Method";
constexpr const char* kWebhookErrorMethod = "Gotenberg-Webhook-Error-Method";
constexpr const char* kWebhookExtraHeaders = "Gotenberg-Webhook-Extra-Http-Headers";
constexpr const char* kOfficeWebhookPrefix = "Gotenberg-Webhookurl-";

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The list is a std::string because a loop over the bare literal would also visit its
    // terminating NUL and accept that byte in a name.
    for (const char allowed : std::string("!#$%&'*+-.^_`|~")) {
        if (c == allowed) return true;
    }
    return false;
}

// The headers that frame or route a message are the client's own to set, never a request's.
bool is_framing_header(const std::string& name) {
    for (const char* framing : {"Host", "Content-Length", "Transfer-Encoding", "Connection",
                                "Upgrade", "TE", "Trailer", "Expect", "Keep-Alive"}) {
        // HTTP header names have no case, so 'HOST' and 'host' must both be caught.
        if (strcasecmp(name.c_str(), framing) == 0) return true;
    }
    return false;
}

// Checks one extra header, so that no value can start a header line of its own.
std::optional<std::string> check_header(const std::string& where, const std::string& name,
                                        const std::string& value) {
    if (name.empty()) return where + ": a header without a name";
    for (const char c : name) {
        if (!is_token_char(c)) return where + ": header name '" + name + "' is malformed";
    }
    if (is_framing_header(name)) return where + ": header '" + name + "' cannot be set";
    for (const char c : value) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be -61, fall below 0x20 and be
        // refused; the cast keeps it at 195. Tab is the one control character let through.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            return where + ": the value of header '" + name +
                   "' holds a control character (CR, LF, ...)";
        }
    }
    return std::nullopt;
}

// Nothing returned means no error, not that the header was there: when it is missing or empty,
// `method` keeps the caller's value, the POST default of WebhookOrder.
std::optional<std::string> read_method(const HeaderList& headers, const char* name,
                                       std::string& method) {
    const std::string* value = find_header(headers, name);
    if (value == nullptr || value->empty()) return std::nullopt;
    for (const char* allowed : {"POST", "PUT", "PATCH"}) {
        if (strcasecmp(value->c_str(), allowed) == 0) {
            // Stores the list's spelling, not the client's, since methods are case-sensitive in
            // HTTP: 'put' is sent as 'PUT'.
            method = allowed;
            return std::nullopt;
        }
    }
    return "header '" + std::string(name) + "': method '" + *value +
           "' is invalid (expected POST, PUT or PATCH)";
}

// A JSON object of string values into `headers`, each checked.
std::optional<std::string> read_header_object(const std::string& where, const Json& object,
                                              HeaderList& headers) {
    if (!object.is_object()) return where + ": expected a JSON object of headers";
    for (const auto& [name, value] : object.items()) {
        if (!value.is_string()) return where + ": the value of header '" + name + "' is no text";
        const std::string text = value.get<std::string>();
        // Checked before it is appended. An error at a later entry leaves the earlier ones in
        // `headers`; the callers then return the error and drop the whole order.
        if (std::optional<std::string> error = check_header(where, name, text)) return error;
        headers.emplace_back(name, text);
    }
    return std::nullopt;
}

// The file name of a Content-Disposition value (filename="x.docx" or filename=x.docx).
std::string disposition_name(const std::string& value) {
    // The extended form filename*= does not contain this text, so it is not matched. The 9 below
    // is the length of 'filename='.
    const std::size_t at = value.find("filename=");
    if (at == std::string::npos) return {};
    std::string name = value.substr(at + 9);
    if (!name.empty() && name.front() == '"') {
        // An unclosed quote gives an empty name, which sends fetch_document to the URL for one. In
        // "a;b.docx" the closing quote is at index 9, so 8 characters are kept, semicolon
        // included; unquoted, the name would end at the semicolon.
        const std::size_t close = name.find('"', 1);
        return close == std::string::npos ? std::string() : name.substr(1, close - 1);
    }
    return name.substr(0, name.find(';'));
}

// The last path segment of a URL's target, without its query.
std::string url_file_name(const std::string& target) {
    // The query is cut first, because a slash inside it, as in '/get?file=x/y', would otherwise
    // count as the last one.
    const std::string path = target.substr(0, target.find('?'));
    // '/docs/a.docx' gives 'a.docx' and '/docs/' an empty name. Without a slash, npos + 1 wraps to
    // 0 and the whole path is kept.
    return path.substr(path.rfind('/') + 1);
}

// Reduces an error answer's body to one text. Trailing line ends go; a JSON object with a text
// 'message' yields that text, and a body of another shape is kept as it is.
std::string error_message(const ServiceAnswer& answer) {
    std::string message = answer.body;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    // The version 6 route's errors are JSON already; that API's error webhook carries the text.
    if (const std::optional<Json> parsed = json_parsed(message)) {
        if (parsed->is_object() && parsed->contains("message") &&
            (*parsed)["message"].is_string()) {
            return (*parsed)["message"].get<std::string>();
        }
    }
    return message;
}

}  // namespace

// An empty optional means that no webhook is wanted, while the string alternative is an error, so
// a caller has to look at the variant before the optional.
std::variant<std::optional<WebhookOrder>, std::string> read_webhook_headers(
    const HeaderList& headers) {
    const std::string* url = find_header(headers, kWebhookUrl);
    const std::string* error_url = find_header(headers, kWebhookErrorUrl);
    // An empty URL header counts as a missing one. A sibling header without the URL is an error,
    // so the client learns that no webhook will be called.
    if (url == nullptr || url->empty()) {
        for (const char* name :
             {kWebhookErrorUrl, kWebhookMethod, kWebhookErrorMethod, kWebhookExtraHeaders}) {
            if (find_header(headers, name) != nullptr) {
                return "header '" + std::string(name) + "' needs '" + kWebhookUrl + "'";
            }
        }
        return std::optional<WebhookOrder>();
    }
    WebhookOrder order;
    order.url = *url;
    if (error_url != nullptr) order.error_url = *error_url;
    if (auto error = read_method(headers, kWebhookMethod, order.method)) return *error;
    if (auto error = read_method(headers, kWebhookErrorMethod, order.error_method)) return *error;
    if (const std::string* extra = find_header(headers, kWebhookExtraHeaders)) {
        const std::optional<Json> object = json_parsed(*extra);
        const std::string where = "header '" + std::string(kWebhookExtraHeaders) + "'";
        if (!object) return where + ": expected a JSON object of headers";
        if (auto error = read_header_object(where, *object, order.extra_headers)) return *error;
    }
    return std::optional<WebhookOrder>(std::move(order));
}

// Leaves error_url empty, as this route has no field for it here; deliver_answer then returns a
// failed conversion's error as text instead of sending it.
std::variant<std::optional<WebhookOrder>, std::string> read_office_webhook(
    const std::string& url, const std::string& timeout, const HeaderList& headers) {
    if (url.empty()) return std::optional<WebhookOrder>();
    WebhookOrder order;
    order.url = url;
    // That version answered a request with a webhook by an empty 200.
    order.accepted_status = 200;
    if (!timeout.empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(timeout.c_str(), &end);
        // The number must reach the end of the text, so '30s' is refused. Written as !(seconds >=
        // 0), the test also refuses NaN, for which a plain seconds < 0 would be false.
        if (*end != '\0' || !(seconds >= 0)) {
            return "form field 'webhookURLTimeout': value '" + timeout +
                   "' is invalid (expected a number of seconds)";
        }
        // Rounded up so that a fraction does not become 0, which means no bound: 0.2 gives 1 and
        // 2.5 gives 3. The cap comes before the cast because converting a double beyond int's
        // range is undefined; 'inf' becomes 86400.
        order.seconds = static_cast<int>(std::ceil(std::min(seconds, 86400.0)));
    }
    const std::string prefix = kOfficeWebhookPrefix;
    for (const auto& [name, value] : headers) {
        // A header that is the prefix alone is passed over, so `sent` has at least one character.
        // 'gotenberg-webhookurl-X-Id: 7' is sent on as 'X-Id: 7'.
        if (name.size() <= prefix.size() ||
            strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        const std::string sent = name.substr(prefix.size());
        if (auto error = check_header("header '" + name + "'", sent, value)) return *error;
        order.extra_headers.emplace_back(sent, value);
    }
    return std::optional<WebhookOrder>(std::move(order));
}

std::variant<std::vector<DownloadOrder>, std::string> read_download_from(const std::string& value) {
    const std::string where = "form field 'downloadFrom'";
    std::optional<Json> parsed = json_parsed(value);
    if (!parsed) return where + ": expected a JSON array of {\"url\": ...} objects";
    // Wraps a lone object so that the loop sees one shape. An empty array passes and gives no
    // orders.
    if (parsed->is_object()) parsed = Json::array({*parsed});
    if (!parsed->is_array()) return where + ": expected a JSON array of {\"url\": ...} objects";
    std::vector<DownloadOrder> orders;
    for (const Json& entry : *parsed) {
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) {
            return where + ": each entry needs a \"url\" text";
        }
        // An unknown member refuses the whole field instead of being ignored. 'field' passes only
        // as an empty text; a name, or a null, falls through to the refusal.
        for (const auto& [key, member] : entry.items()) {
            if (key == "url" || key == "extraHttpHeaders") continue;
            if (key == "field" && member.is_string() && member.get<std::string>().empty()) {
                continue;
            }
            return where + ": '" + key + "' is not implemented by this server";
        }
        DownloadOrder order;
        order.url = entry["url"].get<std::string>();
        if (entry.contains("extraHttpHeaders")) {
            if (auto error = read_header_object(where, entry["extraHttpHeaders"], order.headers)) {
                return *error;
            }
        }
        orders.push_back(std::move(order));
    }
    return orders;
}

// Writes the body to a part file and renames it at the end, because the final name depends on the
// answer. The request goes to `url`; only the headers are taken from `order`.
std::variant<Input, RemoteFailure> fetch_document(const UrlPolicy& policy, const CheckedUrl& url,
                                                  const DownloadOrder& order,
                                                  const fs::path& folder,
                                                  const OutgoingLimits& limits) {
    if (!make_private_folder(folder.parent_path()) || !make_private_folder(folder)) {
        return RemoteFailure{500, "cannot store the download"};
    }
    const fs::path part = folder / "download.part";
    FileDescriptor file(
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // The umask can take bits from the mode given to open; fchmod sets exactly 0600.
    if (!file.is_open() || ::fchmod(file.get(), 0600) != 0) {
        return RemoteFailure{500, "cannot store the download"};
    }
    OutgoingRequest request;
    request.headers = order.headers;
    const OutgoingResult result =
        send_checked(policy, url, request, limits, [&file](const char* data, std::size_t size) {
            return write_whole(file.get(), data, size);
        });
    // Closed before the outcome is judged, since close can report a late write error. A transfer
    // error takes precedence over it below.
    const std::error_code closed = file.close();
    if (!result.error.empty()) {
        // The status hangs on the wording of the error from send_checked: a text with 'larger
        // than' gives 413, any other 400.
        const bool too_large = result.error.find("larger than") != std::string::npos;
        return RemoteFailure{too_large ? 413 : 400,
                             "downloading '" + url.url + "' failed: " + result.error};
    }
    if (closed) return RemoteFailure{500, "cannot store the download"};
    std::string name = disposition_name(result.content_disposition);
    if (name.empty()) {
        const std::optional<HttpUrl> final_url = parse_http_url(result.final_url);
        name = final_url ? url_file_name(final_url->target) : std::string();
    }
    // The name comes from the remote side, so stem and extension both pass the upload helpers
    // before they form a path. The target lies in the part file's folder, which keeps the rename
    // within one directory.
    const fs::path stored = folder / (safe_stem(name) + safe_extension(name));
    std::error_code renamed;
    fs::rename(part, stored, renamed);
    if (renamed) return RemoteFailure{500, "cannot store the download"};
    return Input{stored, shown_name(name)};
}

// Both URLs are checked together, so a refused error URL fails the order even if the conversion
// would succeed. Without one, checked.error_url stays empty, which deliver_answer tests.
std::variant<CheckedWebhook, std::string> check_webhook(const UrlPolicy& policy,
                                                        const WebhookOrder& order) {
    std::variant<CheckedUrl, std::string> url = policy.check(order.url);
    if (auto* refused = std::get_if<std::string>(&url)) return *refused;
    CheckedWebhook checked{order, std::get<CheckedUrl>(std::move(url)), std::nullopt};
    if (!order.error_url.empty()) {
        std::variant<CheckedUrl, std::string> error_url = policy.check(order.error_url);
        if (auto* refused = std::get_if<std::string>(&error_url)) return *refused;
        checked.error_url = std::get<CheckedUrl>(std::move(error_url));
    }
    return checked;
}

std::optional<std::string> deliver_answer(const UrlPolicy& policy, const CheckedWebhook& webhook,
                                          const ServiceAnswer& answer,
                                          const std::string& request_id,
                                          const OutgoingLimits& limits) {
    const bool result = is_result(answer);
    // Returns before anything is sent; this also guarantees that webhook.error_url holds a value
    // where it is dereferenced below.
    if (!result && !webhook.error_url) {
        return "no error URL was given for its error (" + std::to_string(answer.status) +
               ", " + error_message(answer) + ")";
    }
    OutgoingRequest request;
    request.headers = webhook.order.extra_headers;
    request.headers.emplace_back("Gotenberg-Trace", request_id);
    if (result) {
        request.method = webhook.order.method;
        request.content_type = answer.content_type;
        request.body = answer.body;
        request.body_file = answer.file;
        const std::string disposition = answer.header("Content-Disposition");
        if (!disposition.empty()) request.headers.emplace_back("Content-Disposition", disposition);
    } else {
        request.method = webhook.order.error_method;
        request.content_type = "application/json";
        // An error is rebuilt as JSON: a 503 gives the number 503 in 'status' and its text in
        // 'message'. The answer's own content type, file and Content-Disposition are not passed
        // on.
        Json body = Json::object();
        body["status"] = answer.status;
        body["message"] = error_message(answer);
        request.body = json_text(body, JsonLayout::compact);
    }
    const CheckedUrl& url = result ? webhook.url : *webhook.error_url;
    const OutgoingResult sent =
        send_checked(policy, url, request, limits, [](const char*, std::size_t) { return true; });
    if (sent.error.empty()) return std::nullopt;
    return "URL '" + url.url + "': " + sent.error;
}

}  // namespace pravel
