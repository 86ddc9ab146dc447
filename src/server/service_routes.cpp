/*
 * Takes an HTTP request from its head to its log line, and turns a multipart upload into a
 * conversion job. begin() fills the request's record and either answers at once or returns an
 * exchange. The exchange takes the body through feed(), is settled by refused() and hands its work
 * on in submit(), to the queue directly or to a background job when files must be downloaded or a
 * webhook called. complete() then puts the id on the answer and counts it, and log() writes the
 * line. The exchanges of one ServiceRoutes share its queue, metrics and background work.
 */
#include "server/service_routes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>

#include "common/json_text.h"
#include "document/pdf_changes.h"
#include "server/bearer_token.h"
#include "server/convert_form.h"
#include "server/gotenberg_form.h"
#include "server/gotenberg_office_form.h"
#include "server/pdf_engines_form.h"
#include "server/remote_job.h"
#include "server/service_log.h"
#include "server/upload_names.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

// Used both for routing and for the metrics' list of routes, so that the two cannot drift apart in
// spelling.
constexpr const char* kGotenbergRoute = "/forms/libreoffice/convert";
constexpr const char* kGotenbergOfficeRoute = "/convert/office";

// The conversion route a POST to `path` asks for, or none.
std::optional<Route> convert_route(const std::string& path) {
    if (path == "/convert") return Route::pravel;
    if (path == kGotenbergRoute) return Route::gotenberg;
    if (path == kGotenbergOfficeRoute) return Route::gotenberg_office;
    // Only merge6 has a route of its own. The other operations share pdf_engines, so
    // begin_convert() and read_pdf_fields() look the path up again to tell them apart.
    if (const std::optional<PdfOperation> operation = pdf_operation(path)) {
        return *operation == PdfOperation::merge6 ? Route::gotenberg_merge : Route::pdf_engines;
    }
    return std::nullopt;
}

// Version 8's routes name a request by that API's trace header.
bool answers_trace(const std::optional<Route>& route) {
    return route == Route::gotenberg || route == Route::pdf_engines;
}

// Gives 16 hexadecimal digits, padded with zeros; with the terminator they fill the 17 characters
// exactly. Each thread has its own generator, seeded at its first use, so that no lock is needed.
std::string new_request_id() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// A client's X-Request-Id is kept only when it is short and plain, so that it is safe in a
// header and a log line.
bool is_plain_request_id(const std::string& id) {
    // The characters allowed leave out spaces, quotes and line breaks: "job-7:a.2" passes, "job 7"
    // does not. An empty id fails too, which is how begin() notices that the client sent none.
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!plain) return false;
    }
    return true;
}

std::string utc_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Both parts come from the one clock reading above, so that the milliseconds belong to the
    // seconds beside them. 5042 ms since the epoch leaves 42, printed as ".042".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    // The reentrant form fills a struct of this call's own; gmtime could share a static one
    // between the connection threads.
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(millis));
    return full;
}

// The route of a request for the metrics: the paths served, else "other", so that no client can
// make new series at will.
std::string metric_route(const std::string& path) {
    // The comparison is exact, so "/convert/" counts as "other". A route added to the service has
    // to be added here as well, or its requests are counted under "other".
    for (const char* route : {"/convert", kGotenbergRoute, kGotenbergOfficeRoute, "/health",
                              "/version", "/metrics", "/ping"}) {
        if (path == route) return route;
    }
    for (const std::string_view route : pdf_operation_paths()) {
        if (path == route) return std::string(route);
    }
    return "other";
}

// Clients may send a method name of their own making, so unknown ones share one label, which
// bounds the series as metric_route() does. Case matters: "get" counts as "other".
std::string metric_method(const std::string& method) {
    for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        if (method == known) return known;
    }
    return "other";
}

// Whether a client of that API asks for /version: Gotenberg-Trace sent, or an Accept header that
// names text/plain and not JSON.
bool wants_plain_version(const RequestHead& head) {
    if (head.has_header("Gotenberg-Trace")) return true;
    std::string accept = head.header("Accept");
    for (char& c : accept) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return accept.find("text/plain") != std::string::npos &&
           accept.find("json") == std::string::npos;
}

}  // namespace

bool RequestHead::has_header(const std::string& name) const {
    return find_header(headers, name) != nullptr;
}

// A header that is missing and one sent empty both give an empty string; has_header() tells them
// apart.
std::string RequestHead::header(const std::string& name) const {
    const std::string* value = find_header(headers, name);
    return value != nullptr ? *value : std::string();
}

// Members are initialized in the order the class declares them, so m_folder has to stay declared
// before m_store, which takes the folder's path.
ConvertExchange::ConvertExchange(Route route, const RequestHead& head,
                                 const ServiceSettings& settings, std::string boundary,
                                 std::string request_id)
    : m_route(route),
      m_head(head),
      m_settings(settings),
      m_request_id(std::move(request_id)),
      m_folder(
          std::make_shared<TempDirectory>(settings.temp_root, "request-", RemovalTrace::quiet)),
      m_store(route, m_folder->path()),
      m_reader(std::move(boundary)) {}

// Takes the next piece of the body, in whatever sizes it arrives. False means that the request has
// failed and more of the body is of no use; the answer then comes from refused(). True means only
// that nothing is wrong so far: whether the end of the form was reached is kept in m_complete.
bool ConvertExchange::feed(const char* data, std::size_t size) {
    switch (m_reader.feed(data, size, m_store)) {
        case MultipartReader::Outcome::more:
            return true;
        case MultipartReader::Outcome::done:
            m_complete = true;
            return true;
        case MultipartReader::Outcome::malformed:
            m_store.fail(400, "the request body is malformed or incomplete");
            return false;
        // Unlike the malformed case, no error is set here: refused() answers with the one the
        // store holds.
        case MultipartReader::Outcome::refused:
            return false;
    }
    return false;
}

// Ends the upload for a reason from outside the form's own reading. It goes into the store like
// the errors of feed(), so that refused() answers both in the same way.
void ConvertExchange::cut(int status, const std::string& error) { m_store.fail(status, error); }

// Settles the upload once no more of the body comes, and has to run before submit() reads the
// fields and files. Returns true with the error in `answer` if the request ends here.
bool ConvertExchange::refused(ServiceAnswer& answer) {
    const bool stored = m_store.finish();
    // A body that breaks off between two pieces gives no error in feed(), so the missing end is
    // noticed here. When finish() itself reports a failure, this check is skipped and the store's
    // own error stays.
    if (stored && !m_complete) m_store.fail(400, "the request body is malformed or incomplete");
    // Status 0 stands for no failure.
    if (m_store.status() == 0) return false;
    answer_route_error(answer, m_route, m_store.status(), m_store.error());
    return true;
}

Failure ConvertExchange::read_fields(ConvertRequest& request) const {
    for (const std::string& header : GotenbergForm::refused_headers()) {
        // With webhooks enabled, the version 8 route takes these headers as orders, all but the
        // events URL. Elsewhere on the Gotenberg routes, or with webhooks disabled, a listed
        // header refuses the request: ignoring it would leave the client waiting for a call that
        // does not come.
        const bool ordered = m_settings.webhooks.enabled() && m_route == Route::gotenberg &&
                             header != "Gotenberg-Webhook-Events-Url";
        if (is_gotenberg(m_route) && !ordered && m_head.has_header(header)) {
            return refusal_of("header '" + header + "' is not implemented by this server");
        }
    }
    switch (m_route) {
        case Route::pravel:
            return read_pravel_fields(request);
        case Route::gotenberg:
            return read_gotenberg_fields(request);
        case Route::gotenberg_office:
            return read_office_fields(request);
        case Route::pdf_engines:
        case Route::gotenberg_merge:
            return read_pdf_fields(request);
    }
    return {};
}

// Applies the fields one by one and stops at the first that is refused. finish_convert_fields()
// comes last because it judges the settings as a whole. Merging, the output name and the office
// step keep their defaults on this route.
Failure ConvertExchange::read_pravel_fields(ConvertRequest& request) const {
    for (const auto& [name, value] : m_store.fields()) {
        if (Failure error = apply_convert_field(request.settings, name, value); error.failed()) {
            return error;
        }
    }
    return finish_convert_fields(request.settings);
}

Failure ConvertExchange::read_gotenberg_fields(ConvertRequest& request) const {
    GotenbergForm form;
    // The downloads are not fetched yet, but the form has to judge the number of documents, so
    // they are counted from the orders: two uploads and a downloadFrom of three entries make 5.
    std::size_t downloads = 0;
    for (const auto& [name, value] : m_store.fields()) {
        if (is_remote_order(name)) {
            // Each entry of the field is one document more.
            const auto orders = read_download_from(value);
            // A value that cannot be read adds nothing here. submit() calls read_remote_orders()
            // after this, which reads the field again and reports the error.
            if (const auto* list = std::get_if<std::vector<DownloadOrder>>(&orders)) {
                downloads += list->size();
            }
            continue;
        }
        if (Failure error = form.apply(name, value); error.failed()) return error;
    }
    if (Failure error = form.finish(m_store.inputs().size() + downloads); error.failed()) {
        return error;
    }
    request.settings = form.settings();
    request.merge = form.merge();
    request.output_stem = asked_output_stem();
    return {};
}

Failure ConvertExchange::read_office_fields(ConvertRequest& request) const {
    GotenbergOfficeForm form;
    for (const auto& [name, value] : m_store.fields()) {
        // Kept from the form only while webhooks are enabled; otherwise webhookURL goes to the
        // form, which decides what to do with it. The URL itself is picked up by
        // read_remote_orders().
        if (is_remote_order(name)) continue;
        if (Failure error = form.apply(name, value); error.failed()) return error;
    }
    if (Failure error = form.finish(m_store.inputs().size()); error.failed()) return error;
    request.settings = form.settings();
    request.merge = form.merge();
    request.output_stem = form.output_stem();
    return {};
}

Failure ConvertExchange::read_pdf_fields(ConvertRequest& request) const {
    // Needs no check for an empty result: convert_route() gives the two routes that lead here only
    // for paths that pdf_operation() knows.
    const PdfOperation operation = *pdf_operation(m_head.path);
    PdfEnginesForm form(operation);
    for (const auto& [name, value] : m_store.fields()) {
        if (Failure error = form.apply(name, value); error.failed()) return error;
    }
    if (Failure error = form.finish(m_store.inputs().size()); error.failed()) return error;
    request.settings = form.settings();
    request.merge = form.merge();
    request.office = form.office_step();
    request.read_metadata = operation == PdfOperation::metadata_read;
    // The pdf_engines route takes the name from a request header, the merge route from its form.
    request.output_stem = m_route == Route::pdf_engines ? asked_output_stem() : form.output_stem();
    return {};
}

std::string ConvertExchange::asked_output_stem() const {
    // That API appends the extension to the name given; the stem is made safe as an upload's.
    const std::string wanted = m_head.header("Gotenberg-Output-Filename");
    // Without the added extension, a name such as "report.v2" could lose its ".v2" as if that were
    // one. An empty result means that the client asked for no name.
    return wanted.empty() ? std::string() : safe_stem(wanted + ".pdf");
}

// Works on a copy, so the store keeps its own order. submit() uses this order both for the queue
// and for the callback that builds the answer, so that results and inputs match.
std::vector<Input> ConvertExchange::ordered_inputs(const ConvertRequest& request) const {
    std::vector<Input> inputs = m_store.inputs();
    for (Input& input : inputs) input.office = request.office;
    // That API's PDF routes merge the files in the order of their names, as its version 6 also
    // did the documents of its office route (version 8's conversion route keeps upload order).
    const bool pdf_route = m_route == Route::pdf_engines || m_route == Route::gotenberg_merge;
    // The office route sorts even when nothing is merged, the PDF routes only for a merge. Names
    // compare character by character, so "10.pdf" comes before "2.pdf"; the stable sort keeps
    // files of equal names in the order they had.
    if (m_route == Route::gotenberg_office || (pdf_route && request.merge)) {
        std::stable_sort(inputs.begin(), inputs.end(),
                         [](const Input& a, const Input& b) { return a.name < b.name; });
    }
    return inputs;
}

// Whether a field is for read_remote_orders() and not for the form. A name counts only on its own
// route and while its feature is enabled; in other cases the field is treated like any other.
bool ConvertExchange::is_remote_order(const std::string& name) const {
    if (m_route == Route::gotenberg) {
        return name == "downloadFrom" && m_settings.downloads.enabled();
    }
    if (m_route == Route::gotenberg_office) {
        return name == "webhookURL" && m_settings.webhooks.enabled();
    }
    return false;
}

Failure ConvertExchange::read_remote_orders(RemoteOrders& orders) const {
    std::string office_url;
    std::string office_timeout;
    for (const auto& [name, value] : m_store.fields()) {
        // The form checks the timeout as a field of its own; it bounds the webhook's delivery.
        if (m_route == Route::gotenberg_office && name == "webhookURLTimeout") {
            office_timeout = value;
        }
        // An empty value orders nothing. Of several webhookURL values the last one counts, while
        // the entries of several downloadFrom fields add up.
        if (!is_remote_order(name) || value.empty()) continue;
        if (name == "webhookURL") office_url = value;
        if (name != "downloadFrom") continue;
        auto read = read_download_from(value);
        if (auto* error = std::get_if<std::string>(&read)) return refusal_of(*error);
        for (DownloadOrder& order : std::get<std::vector<DownloadOrder>>(read)) {
            orders.downloads.push_back(std::move(order));
        }
    }
    // Downloads can be enabled without webhooks, so the orders collected so far stand.
    if (!m_settings.webhooks.enabled()) return {};
    // Each branch gives the same variant, an error text or an optional order, so that one check
    // below serves them all. Routes without webhooks give an empty order.
    auto webhook = m_route == Route::gotenberg ? read_webhook_headers(m_head.headers)
                   : m_route == Route::gotenberg_office
                       ? read_office_webhook(office_url, office_timeout, m_head.headers)
                       : std::optional<WebhookOrder>();
    if (auto* error = std::get_if<std::string>(&webhook)) return refusal_of(*error);
    orders.webhook = std::get<std::optional<WebhookOrder>>(std::move(webhook));
    return {};
}

// Checks the whole request and hands it on. True means that the work was taken and the answer
// comes through `done`, perhaps on another thread; false means that `answer` already holds the
// refusal. The checks that need only the form come before the output folder is made and the queue
// is asked.
bool ConvertExchange::submit(ConversionQueue& queue, ServiceMetrics& metrics,
                             BackgroundWork& background, const std::string& office_version,
                             ServiceAnswer& answer, Done done) {
    ConvertRequest request;
    RemoteOrders orders;
    Failure error = read_fields(request);
    // Read only when the fields are good, so that an error in a field is the one reported.
    if (!error.failed()) error = read_remote_orders(orders);
    if (error.failed()) {
        answer_route_error(answer, m_route, 400, error.reason);
        return false;
    }
    // Downloads alone are enough: a request may bring no file of its own.
    if (m_store.inputs().empty() && orders.downloads.empty()) {
        answer_route_error(answer, m_route, 400,
                           "no file: send the documents as parts named 'files'");
        return false;
    }
    // Only uploaded files can be checked here, as those to be downloaded do not exist yet.
    for (const Input& input : m_store.inputs()) {
        const std::string refusal = pdf_changes_refusal(request.settings, input.file.string());
        if (!refusal.empty()) {
            answer_route_error(answer, m_route, 400, refusal);
            return false;
        }
    }
    // Lies inside the request's folder, so that the results go when that folder is removed.
    const fs::path output_dir = m_folder->path() / "out";
    if (!make_private_folder(output_dir)) {
        answer_route_error(answer, m_route, 500, "the server failed");
        return false;
    }
    if (!orders.empty()) {
        // The job takes a share in m_folder, so that the files stay when this exchange is gone
        // before the job ends.
        RemoteJob job{m_route,           request,      m_folder,       ordered_inputs(request),
                      std::move(orders), m_request_id, office_version, std::move(done)};
        // The settings, the queue and the metrics are captured by reference and must outlive the
        // background work; the job itself moves into the closure. `mutable` is what lets it be
        // moved out again.
        background.start(
            [&settings = m_settings, &queue, &metrics, job = std::move(job)]() mutable {
                run_remote_job(settings, queue, metrics, std::move(job));
            });
        // The queue has not been asked yet at this point, so a full one cannot be reported through
        // `answer` here.
        return true;
    }
    // Taken before the queue is asked, so that the time measured includes the wait for an office.
    const auto queued = Clock::now();
    const fs::path folder = m_folder->path();
    const std::vector<Input> inputs = ordered_inputs(request);
    // The callback captures the folder's path and no share in m_folder, unlike the remote job. The
    // exchange therefore has to live until `done` has been called, or the files could be gone
    // while the answer is built from them.
    const bool taken = queue.try_submit(
        request.settings, inputs, output_dir,
        [route = m_route, request, folder, inputs, queued, &metrics, office_version,
         done = std::move(done)](const ConversionQueue::Results& results) {
            done(converted_answer(route, request, folder, inputs, results, office_version, metrics,
                                  queued));
        });
    if (!taken) answer_queue_full(answer, m_route);
    return taken;
}

// The queue and the offices are only referred to and must outlive this object; the settings are
// its own.
ServiceRoutes::ServiceRoutes(ServiceSettings settings, ConversionQueue& queue,
                             const DocumentConverter& offices)
    : m_settings(std::move(settings)), m_queue(queue), m_offices(offices) {}

// Fills the record before anything can be refused, since refuse(), complete() and log() work from
// it. An exchange is returned only when a body is to be read; with nullptr, `answer` is already
// complete.
std::unique_ptr<ConvertExchange> ServiceRoutes::begin(const RequestHead& head,
                                                      RequestRecord& record,
                                                      ServiceAnswer& answer) {
    record.start = Clock::now();
    record.method = head.method;
    record.path = head.path;
    // Only a POST gets a conversion route. GET /convert leaves the route empty and ends in the 404
    // below.
    if (head.method == "POST") record.route = convert_route(head.path);
    std::string client_id = head.header("X-Request-Id");
    // That API's clients name their request by its trace header, which it answers with.
    if (answers_trace(record.route) && head.has_header("Gotenberg-Trace")) {
        client_id = head.header("Gotenberg-Trace");
    }
    // An id that is not plain is replaced, and the request goes on. A trace header has taken the
    // place of X-Request-Id by now, so if the trace is not plain, a new id is made even when the
    // other was good.
    record.id = is_plain_request_id(client_id) ? client_id : new_request_id();

    if (record.route) return begin_convert(*record.route, head, record.id, answer);
    // HEAD is answered as GET; the transport leaves out the body.
    const bool get = head.method == "GET" || head.method == "HEAD";
    if (get && head.path == "/health") {
        answer_health(answer);
    } else if (get && head.path == "/version") {
        answer_version(head, answer);
    } else if (get && head.path == "/ping") {
        // Gotenberg 6's liveness probe, which its clients call: an empty 200.
        answer.status = 200;
        answer.content_type = "text/plain; charset=UTF-8";
        answer.body.clear();
    } else if (get && head.path == "/metrics") {
        answer.status = 200;
        answer.content_type = "text/plain; version=0.0.4; charset=utf-8";
        // The arguments are evaluated before page() takes its lock, so that the offices and the
        // queue are not asked while the metrics are locked.
        answer.body =
            m_metrics.page(m_offices.office_counts(), m_offices.readiness(), m_queue.waiting());
    } else {
        answer_error(answer, 404, "no such route");
    }
    return nullptr;
}

// Decides from the head alone, before a folder is made or the body is read. The credentials come
// first, so that a client without them learns nothing from the later checks. Health, version, ping
// and metrics are answered in begin() and ask for no credentials.
std::unique_ptr<ConvertExchange> ServiceRoutes::begin_convert(Route route, const RequestHead& head,
                                                              const std::string& request_id,
                                                              ServiceAnswer& answer) const {
    if (!authorized(head)) {
        answer_unauthorized(route, answer);
        return nullptr;
    }
    if (const std::optional<PdfOperation> operation = pdf_operation(head.path)) {
        // An empty reason means that the operation is served. One that is known but not served
        // gets a 404 that says why, in the form of its route.
        const std::string unserved = unserved_reason(*operation);
        if (!unserved.empty()) {
            answer_route_error(answer, route, 404, unserved);
            return nullptr;
        }
    }
    const std::optional<std::string> boundary = form_data_boundary(head.header("Content-Type"));
    if (!boundary) {
        answer_route_error(
            answer, route, 400,
            "expected multipart/form-data with the documents as parts named 'files'");
        return nullptr;
    }
    // Exactly max_upload is still accepted. The length covers the whole body, part headers and
    // boundaries included, so files that add up to the limit are already too much. A request that
    // states no length passes here.
    if (head.content_length && *head.content_length > m_settings.max_upload) {
        answer_route_error(answer, route, 413, "the request is larger than the server takes");
        return nullptr;
    }
    return std::make_unique<ConvertExchange>(route, head, m_settings, *boundary, request_id);
}

bool ServiceRoutes::submit(ConvertExchange& exchange, ServiceAnswer& answer,
                           ConvertExchange::Done done) {
    return exchange.submit(m_queue, m_metrics, m_background, m_offices.office_version(), answer,
                           std::move(done));
}

bool ServiceRoutes::authorized(const RequestHead& head) const {
    const std::string& token = m_settings.token;
    const std::string& basic = m_settings.basic_credentials;
    // With neither credential configured, conversions are open to everyone.
    if (token.empty() && basic.empty()) return true;
    const std::string header = head.header("Authorization");
    // One matching scheme is enough. The checks for emptiness leave out a scheme that is not
    // configured, so that the header is not compared with an empty secret.
    return (!token.empty() && authorization_matches(header, token)) ||
           (!basic.empty() && basic_authorization_matches(header, basic));
}

void ServiceRoutes::answer_unauthorized(Route route, ServiceAnswer& answer) const {
    const bool bearer = !m_settings.token.empty();
    const bool basic = !m_settings.basic_credentials.empty();
    // Each scheme accepted is offered in a challenge of its own.
    if (bearer) answer.headers.emplace_back("WWW-Authenticate", "Bearer");
    if (basic) answer.headers.emplace_back("WWW-Authenticate", "Basic realm=\"pravel-server\"");
    // Called after authorized() has failed, which needs at least one scheme configured; without
    // basic it must therefore be bearer, and the three texts cover every case.
    const char* needed = !basic    ? "a valid \"Authorization: Bearer\" token is needed"
                         : !bearer ? "valid \"Authorization: Basic\" credentials are needed"
                                   : "a valid \"Authorization: Bearer\" token or \"Basic\" "
                                     "credentials are needed";
    answer_route_error(answer, route, 401, needed);
}

// Builds an error for a request from its record alone, so that it also works when no exchange
// exists. A conversion route gets the error in its own form, other paths the general one.
void ServiceRoutes::refuse(const RequestRecord& record, ServiceAnswer& answer, int status,
                           const std::string& error) const {
    if (record.route) {
        answer_route_error(answer, *record.route, status, error);
    } else {
        answer_error(answer, status, error);
    }
}

void ServiceRoutes::complete(const RequestRecord& record, ServiceAnswer& answer) {
    answer.set_header("X-Request-Id", record.id);
    // Both headers carry the same id, whichever of them the client sent.
    if (answers_trace(record.route)) answer.set_header("Gotenberg-Trace", record.id);
    // Counted once the answer is final and before it is sent, so that a client that has its
    // answer finds it counted.
    m_metrics.count_request(metric_method(record.method), metric_route(record.path), answer.status);
}

void ServiceRoutes::log(const RequestRecord& record, int status, std::uint64_t bytes_out) {
    // The start is a steady clock's reading from begin(), so that a change of the system time
    // cannot distort the duration. The "time" field is the system time at which the line is
    // written, after the work and not at its start.
    const double seconds = std::chrono::duration<double>(Clock::now() - record.start).count();
    char seconds_text[32];
    std::snprintf(seconds_text, sizeof seconds_text, "%.3f", seconds);
    std::ostringstream line;
    // Method and path are the client's own text, so they are quoted as JSON; a quote or line break
    // in them can neither end the string nor split the line.
    line << "{\"time\": " << json_quoted(utc_now())
         << ", \"request_id\": " << json_quoted(record.id)
         << ", \"route\": " << json_quoted(record.method + " " + record.path)
         << ", \"status\": " << status << ", \"bytes_in\": " << record.bytes_in
         << ", \"bytes_out\": " << bytes_out << ", \"seconds\": " << seconds_text
         << ", \"documents\": " << record.documents << "}";
    write_log_line(line.str());
}

void ServiceRoutes::answer_version(const RequestHead& head, ServiceAnswer& answer) const {
    // That API answers its version as plain text; its clients say so by asking for text or by
    // naming their request with its trace header. Everyone else, this server's own client
    // among them, keeps the JSON answer.
    if (wants_plain_version(head)) {
        answer.status = 200;
        answer.content_type = "text/plain; charset=UTF-8";
        answer.body = m_settings.version;
        return;
    }
    answer_json(
        answer, 200,
        "{\"name\": \"pravel-server\", \"version\": " + json_quoted(m_settings.version) + "}");
}

void ServiceRoutes::answer_health(ServiceAnswer& answer) const {
    const DocumentConverter::Readiness offices = m_offices.readiness();
    // A busy office counts as well, since new requests can wait in the queue for it: none ready
    // and two busy is still "ready" with 200. Only when both numbers are 0 is the answer 503 with
    // Retry-After.
    const bool ready = offices.ready + offices.busy > 0;
    std::ostringstream body;
    body << "{\"status\": \"" << (ready ? "ready" : "unavailable")
         << "\", \"offices_ready\": " << offices.ready << ", \"offices_busy\": " << offices.busy
         << ", \"queue\": " << m_queue.waiting() << ", \"version\": "
         << json_quoted(m_settings.version)
         // That API's clients read the office's state from "details".
         << ", \"details\": {\"libreoffice\": {\"status\": \"" << (ready ? "up" : "down")
         << "\", \"timestamp\": " << json_quoted(utc_now()) << "}}}";
    if (!ready) answer.set_header("Retry-After", kRetryAfterSeconds);
    answer_json(answer, ready ? 200 : 503, body.str());
}

}  // namespace pravel
