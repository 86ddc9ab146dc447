#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_files.h"
#include "server/background_work.h"
#include "server/conversion_queue.h"
#include "server/convert_answer.h"
#include "server/document_converter.h"
#include "server/multipart_reader.h"
#include "server/outgoing_request.h"
#include "server/remote_orders.h"
#include "server/service_metrics.h"
#include "server/upload_store.h"
#include "trace/failure.h"

namespace pravel {

// What the HTTP front needs to know besides the queue.
struct ServiceSettings {
    std::filesystem::path temp_root;  // request folders are made below it
    std::size_t max_upload = 0;       // bytes per request body
    int read_timeout_seconds = 30;    // for the whole body
    int header_timeout_seconds = 10;  // for the whole request head
    int max_connections = 64;         // requests served at once; more wait for their turn
    int max_open = 2000;              // connections open at once
    std::string token;                // empty: no bearer token
    std::string basic_credentials;    // "user:password"; empty: no basic authentication
    std::string version;              // "1.0.0"
    UrlPolicy webhooks;               // where results may be delivered; disabled: nowhere
    UrlPolicy downloads;              // where documents may be fetched from; disabled: nowhere
};

// What a request asks to be fetched or sent besides its answer.
struct RemoteOrders {
    std::optional<WebhookOrder> webhook;
    std::vector<DownloadOrder> downloads;

    [[nodiscard]] bool empty() const { return !webhook && downloads.empty(); }
};

// A request's head as the transport read it.
struct RequestHead {
    std::string method;
    std::string path;  // the target without its query
    HeaderList headers;
    std::optional<std::uint64_t> content_length;  // nothing: chunked, or no length given
    bool has_body = false;                        // a length above 0, or chunked

    [[nodiscard]] bool has_header(const std::string& name) const;
    [[nodiscard]] std::string header(const std::string& name) const;  // empty: absent
};

// What the log line of one request says, from its head to its answer.
struct RequestRecord {
    std::chrono::steady_clock::time_point start;
    std::string id;
    std::string method;
    std::string path;
    std::optional<Route> route;  // a conversion route's
    std::uint64_t bytes_in = 0;  // the body's bytes read
    std::size_t documents = 0;
};

// One conversion request while its body is read: the parts go to its own folder as they arrive
// (removed with everything in it when this ends); then its fields are read and it is queued.
class ConvertExchange {
  public:
    // `settings` must outlive it; `request_id` names the request in its webhook deliveries.
    ConvertExchange(Route route, const RequestHead& head, const ServiceSettings& settings,
                    std::string boundary, std::string request_id);

    // Takes body bytes; false once the request is refused (refusal() makes its answer).
    [[nodiscard]] bool feed(const char* data, std::size_t size);
    // The body was cut short: `status` and `error` answer it unless a part refused it first.
    void cut(int status, const std::string& error);
    // After the whole body: the refusal's answer, or nothing when the request is complete.
    [[nodiscard]] bool refused(ServiceAnswer& answer);

    using Done = std::function<void(ServiceAnswer)>;
    // Reads the fields and queues the documents; false (with the answer made) when the request
    // cannot be queued; otherwise `done` is called later, on a conversion thread or one of
    // `background`'s, with the answer, which may name a file in this exchange's folder: keep the
    // exchange until it is sent. The answer names `office_version` unless it is empty. A request
    // that asks for downloads or a webhook goes to `background`, which checks its URLs, fetches
    // its documents and, for a webhook, answers at once and delivers the result when converted.
    [[nodiscard]] bool submit(ConversionQueue& queue, ServiceMetrics& metrics,
                              BackgroundWork& background, const std::string& office_version,
                              ServiceAnswer& answer, Done done);

    [[nodiscard]] std::size_t documents() const { return m_store.inputs().size(); }

  private:
    [[nodiscard]] Failure read_fields(ConvertRequest& request) const;
    [[nodiscard]] Failure read_pravel_fields(ConvertRequest& request) const;
    [[nodiscard]] Failure read_gotenberg_fields(ConvertRequest& request) const;
    [[nodiscard]] Failure read_office_fields(ConvertRequest& request) const;
    [[nodiscard]] Failure read_pdf_fields(ConvertRequest& request) const;
    [[nodiscard]] Failure read_remote_orders(RemoteOrders& orders) const;
    // Whether the field is an order read by read_remote_orders rather than a setting.
    [[nodiscard]] bool is_remote_order(const std::string& name) const;
    // The answer's file name without extension that version 8's header asks for; empty: none.
    [[nodiscard]] std::string asked_output_stem() const;
    // The documents in the order the route converts and merges them, each with the office step
    // the request asks for.
    [[nodiscard]] std::vector<Input> ordered_inputs(const ConvertRequest& request) const;

    Route m_route;
    RequestHead m_head;
    const ServiceSettings& m_settings;
    std::string m_request_id;
    // Shared with the work that fetches and delivers for the request, which may outlive this.
    std::shared_ptr<TempDirectory> m_folder;
    UploadStore m_store;
    MultipartReader m_reader;
    bool m_complete = false;
};

// The routes: POST /convert, POST /forms/libreoffice/convert (Gotenberg 8's form and answers),
// POST /convert/office (Gotenberg 6's), that API's PDF routes (version 8's
// /forms/pdfengines/*, version 6's /merge: server/pdf_engines_form.h), GET /health, GET /metrics,
// GET /version, GET /ping. It knows requests and answers, nothing of sockets; documents go to the
// queue. The queue and the converter are borrowed and must outlive it.
class ServiceRoutes {
  public:
    ServiceRoutes(ServiceSettings settings, ConversionQueue& queue,
                  const DocumentConverter& offices);

    [[nodiscard]] const ServiceSettings& settings() const { return m_settings; }

    // A head just read: its record (the request id kept from the client when plain), and either
    // an answer at once (`answer` filled, nothing returned) or the conversion whose body is to be
    // read. Credentials are checked first, then the form and the announced size.
    [[nodiscard]] std::unique_ptr<ConvertExchange> begin(const RequestHead& head,
                                                         RequestRecord& record,
                                                         ServiceAnswer& answer);

    // Queues a complete conversion (see ConvertExchange::submit).
    [[nodiscard]] bool submit(ConvertExchange& exchange, ServiceAnswer& answer,
                              ConvertExchange::Done done);

    // An answer of the transport's own (a bad head, a late one) in the form of `record`'s route.
    void refuse(const RequestRecord& record, ServiceAnswer& answer, int status,
                const std::string& error) const;

    // Before the answer is sent: its request id headers and its count in the metrics.
    void complete(const RequestRecord& record, ServiceAnswer& answer);
    // After it was sent: the request's JSON line on standard error.
    static void log(const RequestRecord& record, int status, std::uint64_t bytes_out);

  private:
    void answer_health(ServiceAnswer& answer) const;
    void answer_version(const RequestHead& head, ServiceAnswer& answer) const;
    [[nodiscard]] bool authorized(const RequestHead& head) const;
    void answer_unauthorized(Route route, ServiceAnswer& answer) const;
    std::unique_ptr<ConvertExchange> begin_convert(Route route, const RequestHead& head,
                                                   const std::string& request_id,
                                                   ServiceAnswer& answer) const;

    ServiceSettings m_settings;
    ConversionQueue& m_queue;
    const DocumentConverter& m_offices;
    ServiceMetrics m_metrics;
    // Last, so that its tasks end before what they use goes.
    BackgroundWork m_background;
};

}  // namespace pravel
