#include "server/http_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/header_pairs.h"
#include "common/json_text.h"
#include "common/temp_files.h"
#include "common/text_replace.h"
#include "document/pdf_merge.h"
#include "server/bearer_token.h"
#include "server/convert_form.h"
#include "server/gotenberg_form.h"
#include "server/service_metrics.h"
#include "server/upload_names.h"
#include "server/zip_output.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxFieldBytes = 4096;
constexpr std::size_t kMaxFiles = 1000;
constexpr const char* kRetryAfterSeconds = "5";
constexpr const char* kGotenbergRoute = "/forms/libreoffice/convert";

// The two conversion routes: Pravel's own, and the one Gotenberg 8 documents, which answers its
// errors in plain text with that API's status codes.
enum class Route { pravel, gotenberg };

// What the log line of the request being handled on this thread says, set as the request
// arrives and cleared once its line is written.
struct RequestRecord {
    bool begun = false;
    Clock::time_point start;
    std::string id;
    std::size_t bytes_in = 0;
    std::size_t documents = 0;
};
thread_local RequestRecord t_record;

std::string new_request_id() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// A client's X-Request-Id is kept only when it is short and plain, so that it is safe in a
// header and a log line.
bool is_plain_request_id(const std::string& id) {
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
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(millis));
    return full;
}

void answer_json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body + "\n", "application/json");
}

void answer_error(httplib::Response& res, int status, const std::string& error) {
    answer_json(res, status, "{\"error\": " + json_quoted(error) + "}");
}

// An error of a conversion route, in that route's form.
void answer_route_error(httplib::Response& res, Route route, int status, const std::string& error) {
    if (route == Route::pravel) {
        answer_error(res, status, error);
        return;
    }
    res.status = status;
    res.set_content(error + "\n", "text/plain; charset=UTF-8");
}

// Serves at most `threads` connections at once, with as many more accepted and waiting; beyond
// that the accepting thread waits, so further clients wait in the listen backlog.
class BoundedTaskQueue : public httplib::TaskQueue {
  public:
    explicit BoundedTaskQueue(std::size_t threads) : m_max_waiting(threads) {
        for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
    }
    ~BoundedTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_tasks.size() < m_max_waiting; });
        m_tasks.push_back(std::move(fn));
        lock.unlock();
        m_work.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_shutdown) return;
            m_shutdown = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

  private:
    void work() {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [this] { return m_shutdown || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            m_room.notify_one();
            task();
        }
    }

    const std::size_t m_max_waiting;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::deque<std::function<void()>> m_tasks;
    bool m_shutdown = false;
    std::vector<std::thread> m_threads;
};

// The answer to a request whose files do not fit into the server's temporary folder: the
// server's fault, which passes once there is room again, never the document's.
constexpr const char* kNoSpaceReason = "no space left in the server's temporary folder";

[[nodiscard]] bool is_no_space(int error) { return error == ENOSPC || error == EDQUOT; }

// The parts of one POST /convert as they are read: documents go straight to files in the
// request's folder, fields into memory.
class UploadReader {
  public:
    UploadReader(Route route, const fs::path& folder, std::size_t max_upload,
                 Clock::time_point deadline)
        : m_route(route), m_folder(folder), m_max_upload(max_upload), m_deadline(deadline) {}

    bool begin_part(const httplib::MultipartFormData& part) {
        finish_file();
        m_current = Part::none;
        if (part.name == "files") {
            if (part.filename.empty()) return fail(400, "part 'files' has no file name");
            if (m_inputs.size() >= kMaxFiles) return fail(400, "too many files in one request");
            // Its own folder per document: two uploads of "a.docx" keep their own names, and
            // the converter names both PDFs as the command line would in one output folder.
            const fs::path folder = m_folder / "in" / std::to_string(m_inputs.size() + 1);
            std::error_code error;
            fs::create_directories(folder, error);
            const fs::path file =
                folder / (safe_stem(part.filename) + safe_extension(part.filename));
            m_file.open(file, std::ios::binary | std::ios::trunc);
            if (error || !m_file) return store_failed(error ? error.value() : errno);
            m_inputs.push_back({file, shown_name(part.filename)});
            m_current = Part::file;
            return true;
        }
        if (m_route == Route::gotenberg) {
            if (!GotenbergForm::is_field(part.name)) {
                return fail(400, part.filename.empty() ? "form field '" + part.name + "' is unknown"
                                                       : "form file '" + part.name +
                                                             "' is not implemented by this server");
            }
            if (!part.filename.empty()) {
                return fail(400, "form field '" + part.name + "' is sent as a file");
            }
        } else {
            if (!is_convert_field(part.name)) {
                return fail(400, "unknown field '" + part.name + "'");
            }
            if (!part.filename.empty()) {
                return fail(400, "field '" + part.name + "' is sent as a file");
            }
        }
        m_fields.emplace_back(part.name, std::string());
        m_current = Part::field;
        return true;
    }

    bool take(const char* data, std::size_t length) {
        m_bytes += length;
        if (m_bytes > m_max_upload) return fail(413, "the request is larger than the server takes");
        if (Clock::now() > m_deadline) return fail(408, "the request body came too slowly");
        if (m_current == Part::file) {
            m_file.write(data, static_cast<std::streamsize>(length));
            if (!m_file) return store_failed(errno);
        } else if (m_current == Part::field) {
            std::string& value = m_fields.back().second;
            if (value.size() + length > kMaxFieldBytes) {
                return fail(400,
                            std::string(m_route == Route::gotenberg ? "form field '" : "field '") +
                                m_fields.back().first + "' is too long");
            }
            value.append(data, length);
        }
        return true;
    }

    // After the last part: closes the last file; false when it could not be written whole.
    bool finish() {
        finish_file();
        if (m_write_failed) return store_failed(m_write_error);
        return m_status == 0;
    }

    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] std::size_t bytes() const { return m_bytes; }
    [[nodiscard]] const std::vector<Input>& inputs() const { return m_inputs; }
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& fields() const {
        return m_fields;
    }

  private:
    enum class Part { none, file, field };

    bool fail(int status, std::string error) {
        if (m_status == 0) {
            m_status = status;
            m_error = std::move(error);
        }
        return false;
    }

    bool store_failed(int error) {
        return is_no_space(error) ? fail(507, kNoSpaceReason)
                                  : fail(500, "cannot store the upload");
    }

    void finish_file() {
        if (!m_file.is_open()) return;
        m_file.close();
        if (m_file.fail()) {
            m_write_failed = true;
            m_write_error = errno;
        }
    }

    Route m_route;
    fs::path m_folder;
    std::size_t m_max_upload;
    Clock::time_point m_deadline;
    std::size_t m_bytes = 0;
    int m_status = 0;
    std::string m_error;
    Part m_current = Part::none;
    std::ofstream m_file;
    bool m_write_failed = false;
    int m_write_error = 0;
    std::vector<Input> m_inputs;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// httplib::Server with a listen backlog of our choosing: the library's own is 5, so that a burst
// of clients beyond it would wait for their connection to be retried by the kernel.
class Listener : public httplib::Server {
  public:
    // Call after binding. Linux takes a second listen() on a listening socket as a new backlog.
    bool set_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

}  // namespace

class HttpService::Impl {
  public:
    Impl(ServiceSettings settings, ConversionQueue& queue, const DocumentConverter& offices)
        : m_settings(std::move(settings)), m_queue(queue), m_offices(offices) {
        const auto connections = static_cast<std::size_t>(m_settings.max_connections);
        m_server.new_task_queue = [connections] { return new BoundedTaskQueue(connections); };
        // One request per connection: an answer given before the body has been read whole
        // (401, 413, 408, a bad field) then ends the connection, so that the rest of the body is
        // never read as a next request and a trickling client cannot hold the connection on.
        // Conversions take far longer than a new loopback or LAN connection.
        m_server.set_keep_alive_max_count(1);
        m_server.set_read_timeout(m_settings.read_timeout_seconds, 0);
        m_server.set_write_timeout(m_settings.read_timeout_seconds, 0);
        m_server.set_payload_max_length(m_settings.max_upload);
        m_server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            begin_record(req, res);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Counted once the answer is final and before it is sent, so that a client that has
        // its answer finds it counted.
        m_server.set_post_routing_handler([this](const httplib::Request& req,
                                                 httplib::Response& res) {
            m_metrics.count_request(metric_method(req.method), metric_route(req.path), res.status);
        });
        m_server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            write_log_line(req, res);
        });
        m_server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) {
                answer_error(res, res.status,
                             res.status == 404 ? "no such route" : "the request was refused");
            }
        });
        m_server.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                answer_error(res, 500, "the server failed");
            });
        m_server.Post("/convert", [this](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
            handle_convert(Route::pravel, req, res, reader);
        });
        m_server.Post(kGotenbergRoute, [this](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
            handle_convert(Route::gotenberg, req, res, reader);
        });
        m_server.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
            handle_health(res);
        });
        m_server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            res.set_content(
                m_metrics.page(m_offices.office_counts(), m_offices.readiness(), m_queue.waiting()),
                "text/plain; version=0.0.4; charset=utf-8");
        });
        m_server.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
            answer_json(res, 200,
                        "{\"name\": \"pravel-server\", \"version\": " +
                            json_quoted(m_settings.version) + "}");
        });
    }

    int bind(const std::string& host, int port) {
        const int bound = port == 0 ? m_server.bind_to_any_port(host)
                                    : (m_server.bind_to_port(host, port) ? port : -1);
        if (bound > 0) (void)m_server.set_backlog(m_settings.max_connections);
        return bound;
    }
    void run() { m_server.listen_after_bind(); }
    void stop() { m_server.stop(); }

  private:
    // The label values of a request: the paths served, else "other", so that no client can make
    // new series at will.
    static std::string metric_route(const std::string& path) {
        for (const char* route : {"/convert", kGotenbergRoute, "/health", "/version", "/metrics"}) {
            if (path == route) return route;
        }
        return "other";
    }
    static std::string metric_method(const std::string& method) {
        for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
            if (method == known) return known;
        }
        return "other";
    }

    static void begin_record(const httplib::Request& req, httplib::Response& res) {
        t_record = RequestRecord{};
        t_record.begun = true;
        t_record.start = Clock::now();
        std::string client_id = req.get_header_value("X-Request-Id");
        const bool gotenberg = req.path == kGotenbergRoute;
        // That API's clients name their request by its trace header, which it answers with.
        if (gotenberg && req.has_header("Gotenberg-Trace")) {
            client_id = req.get_header_value("Gotenberg-Trace");
        }
        t_record.id = is_plain_request_id(client_id) ? client_id : new_request_id();
        res.set_header("X-Request-Id", t_record.id);
        if (gotenberg) res.set_header("Gotenberg-Trace", t_record.id);
    }

    static void write_log_line(const httplib::Request& req, const httplib::Response& res) {
        if (!t_record.begun) {
            t_record.start = Clock::now();
            t_record.id = new_request_id();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t_record.start).count();
        const std::size_t bytes_in = t_record.bytes_in != 0 ? t_record.bytes_in : req.body.size();
        char seconds_text[32];
        std::snprintf(seconds_text, sizeof seconds_text, "%.3f", seconds);
        std::ostringstream line;
        line << "{\"time\": " << json_quoted(utc_now())
             << ", \"request_id\": " << json_quoted(t_record.id)
             << ", \"route\": " << json_quoted(req.method + " " + req.path)
             << ", \"status\": " << res.status << ", \"bytes_in\": " << bytes_in
             << ", \"bytes_out\": " << res.body.size() << ", \"seconds\": " << seconds_text
             << ", \"documents\": " << t_record.documents << "}\n";
        std::cerr << line.str() << std::flush;
        t_record = RequestRecord{};
    }

    void handle_health(httplib::Response& res) const {
        const DocumentConverter::Readiness offices = m_offices.readiness();
        const bool ready = offices.ready + offices.busy > 0;
        std::ostringstream body;
        body << "{\"status\": \"" << (ready ? "ready" : "unavailable")
             << "\", \"offices_ready\": " << offices.ready << ", \"offices_busy\": " << offices.busy
             << ", \"queue\": " << m_queue.waiting()
             << ", \"version\": " << json_quoted(m_settings.version) << "}";
        if (!ready) res.set_header("Retry-After", kRetryAfterSeconds);
        answer_json(res, ready ? 200 : 503, body.str());
    }

    // What a request of either route asks for once its fields are read.
    struct Request {
        ConversionOptions options;
        bool merge = false;
        std::string output_stem;  // the answer's file name without extension; empty: the default
    };

    // The fields of a request, read as its route reads them; the answer's error text when they
    // cannot be obeyed.
    static std::optional<std::string> read_fields(Route route, const httplib::Request& req,
                                                  const UploadReader& upload, Request& request) {
        if (route == Route::pravel) {
            for (const auto& [name, value] : upload.fields()) {
                if (std::optional<std::string> error =
                        apply_convert_field(request.options, name, value)) {
                    return error;
                }
            }
            finish_convert_fields(request.options);
            return std::nullopt;
        }
        for (const std::string& header : GotenbergForm::refused_headers()) {
            if (req.has_header(header.c_str())) {
                return "header '" + header + "' is not implemented by this server";
            }
        }
        GotenbergForm form;
        for (const auto& [name, value] : upload.fields()) {
            if (std::optional<std::string> error = form.apply(name, value)) return error;
        }
        if (std::optional<std::string> error = form.finish(upload.inputs().size())) return error;
        request.options = form.options();
        request.merge = form.merge();
        const std::string wanted = req.get_header_value("Gotenberg-Output-Filename");
        // That API appends the extension to the name given; the stem is made safe as an upload's.
        if (!wanted.empty()) request.output_stem = safe_stem(wanted + ".pdf");
        return std::nullopt;
    }

    void handle_convert(Route route, const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
        if (!m_settings.token.empty() &&
            !authorization_matches(req.get_header_value("Authorization"), m_settings.token)) {
            res.set_header("WWW-Authenticate", "Bearer");
            answer_route_error(res, route, 401,
                               "a valid \"Authorization: Bearer\" token is needed");
            return;
        }
        if (!req.is_multipart_form_data()) {
            answer_route_error(
                res, route, 400,
                "expected multipart/form-data with the documents as parts named 'files'");
            return;
        }

        // Removed with everything in it when the answer has been made, also when this throws.
        std::optional<TempDirectory> made;
        try {
            made.emplace(m_settings.temp_root, "request-", RemovalTrace::quiet);
        } catch (const std::system_error& e) {
            if (is_no_space(e.code().value())) {
                answer_route_error(res, route, 507, kNoSpaceReason);
            } else {
                answer_route_error(res, route, 500, "the server failed");
            }
            return;
        }
        const TempDirectory& folder = *made;
        const auto deadline = Clock::now() + std::chrono::seconds(m_settings.read_timeout_seconds);
        UploadReader upload(route, folder.path(), m_settings.max_upload, deadline);
        const bool read =
            reader([&](const httplib::MultipartFormData& part) { return upload.begin_part(part); },
                   [&](const char* data, std::size_t length) { return upload.take(data, length); });
        const bool complete = upload.finish() && read;
        // What was read: the whole body, or of a body cut short the documents' bytes so far.
        t_record.bytes_in =
            complete && req.has_header("Content-Length")
                ? std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10)
                : upload.bytes();
        if (!complete) {
            if (upload.status() != 0) {
                answer_route_error(res, route, upload.status(), upload.error());
            } else if (res.status == 413) {
                answer_route_error(res, route, 413, "the request is larger than the server takes");
            } else if (Clock::now() >= deadline) {
                // A read that waited past the read timeout: the client stopped sending.
                answer_route_error(res, route, 408, "the request body came too slowly");
            } else {
                answer_route_error(res, route, 400, "the request body is malformed or incomplete");
            }
            return;
        }

        Request request;
        if (const std::optional<std::string> error = read_fields(route, req, upload, request)) {
            answer_route_error(res, route, 400, *error);
            return;
        }
        if (upload.inputs().empty()) {
            answer_route_error(res, route, 400,
                               "no file: send the documents as parts named 'files'");
            return;
        }
        t_record.documents = upload.inputs().size();

        const fs::path output_dir = folder.path() / "out";
        std::error_code error;
        fs::create_directory(output_dir, error);
        if (error) {
            answer_route_error(res, route, 500, "the server failed");
            return;
        }
        std::optional<std::future<ConversionQueue::Results>> pending =
            m_queue.try_submit(request.options, upload.inputs(), output_dir);
        if (!pending) {
            res.set_header("Retry-After", kRetryAfterSeconds);
            answer_route_error(res, route, 503, "every office is busy and the queue is full");
            return;
        }
        const auto queued = Clock::now();
        const ConversionQueue::Results results = pending->get();
        m_metrics.observe_conversion(std::chrono::duration<double>(Clock::now() - queued).count());
        for (const DocumentResult& result : results) m_metrics.count_document(result);
        answer_results(route, request, res, folder.path(), upload.inputs(), results);
    }

    void answer_results(Route route, const Request& request, httplib::Response& res,
                        const fs::path& folder, const std::vector<Input>& inputs,
                        const ConversionQueue::Results& results) const {
        if (results.size() != inputs.size()) {
            answer_route_error(res, route, 500, "the server failed");
            return;
        }
        // The worst outcome decides: a fault of the server, then the time limit, then the
        // document.
        const auto first_with = [&](DocumentStatus status) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (results[i].status == status) return i;
            }
            return std::nullopt;
        };
        if (const std::string version = m_offices.office_version(); !version.empty()) {
            res.set_header(kOfficeVersionHeader, version);
        }
        // Each document's report entry, in the request's order, whatever the answer is.
        if (route == Route::pravel) {
            std::string reports;
            for (const DocumentResult& result : results) {
                if (!reports.empty()) reports += ", ";
                reports += base64(result.report);
            }
            if (!reports.empty()) res.set_header(kReportHeader, reports);
        }
        if (const std::optional<std::size_t> index = first_with(DocumentStatus::server_fault)) {
            answer_route_error(res, route, 500,
                               server_fault_reason(folder, inputs[*index], results[*index]));
            return;
        }
        if (first_with(DocumentStatus::no_space)) {
            answer_route_error(res, route, 507, kNoSpaceReason);
            return;
        }
        // That API answers a document that explains its own failure with 400, and a request
        // that does not finish in time with 503.
        const int timed_out_code = route == Route::pravel ? 504 : 503;
        const int failed_code = route == Route::pravel ? 422 : 400;
        for (const auto& [status, code] : {std::pair{DocumentStatus::timed_out, timed_out_code},
                                           std::pair{DocumentStatus::failed, failed_code}}) {
            if (const std::optional<std::size_t> index = first_with(status)) {
                answer_document_error(route, res, code, folder, inputs[*index], results[*index]);
                return;
            }
        }

        std::vector<fs::path> pdfs;
        for (const DocumentResult& result : results) {
            const fs::path pdf = result.pdf;
            if (pdf.parent_path() != folder / "out" || !fs::is_regular_file(pdf)) {
                answer_route_error(res, route, 500, "the server could not convert the documents");
                return;
            }
            pdfs.push_back(pdf);
        }
        fs::path answer = pdfs.front();
        const char* type = "application/pdf";
        std::string name = answer.filename().string();
        if (request.merge && pdfs.size() > 1) {
            answer = folder / "merged.pdf";
            name = "merged.pdf";
            const MergedPdf merged = merge_pdfs(pdfs, answer, request.options, inputs.front().name);
            if (!merged.written) {
                answer_route_error(res, route, 500, merged.reason);
                return;
            }
        } else if (pdfs.size() > 1) {
            answer = folder / "documents.zip";
            type = "application/zip";
            name = "documents.zip";
            if (!write_zip(answer, pdfs)) {
                answer_route_error(res, route, 500, "the server could not make the ZIP file");
                return;
            }
        }
        if (!request.output_stem.empty()) {
            name = request.output_stem + fs::path(name).extension().string();
        }
        const std::optional<std::string> content = read_whole_file(answer);
        if (!content) {
            answer_route_error(res, route, 500, "the server could not read the PDF");
            return;
        }
        res.status = 200;
        res.set_header("Content-Disposition", attachment_disposition(name));
        // One document's PDF says which of its fonts were replaced, so that a client can tell
        // it (and refuse it with --strict-fonts) as a local run does.
        if (route == Route::pravel && results.size() == 1 &&
            !results.front().replaced_fonts.empty()) {
            res.set_header(kReplacedFontsHeader, header_pairs(results.front().replaced_fonts));
        }
        res.set_content(*content, type);
    }

    // Why the server failed a document, when its reason says so without a server-side path.
    static std::string server_fault_reason(const fs::path& folder, const Input& input,
                                           const DocumentResult& result) {
        std::string reason = result.reason;
        replace_all(reason, input.file.string(), input.name);
        if (reason.empty() || reason.find(folder.string()) != std::string::npos) {
            return "the server could not convert the documents";
        }
        return reason;
    }

    // The document's reason, naming it as the client did and never by a server-side path: in
    // Pravel's route {"document": ..., "error": ...}, in that API's the reason alone.
    static void answer_document_error(Route route, httplib::Response& res, int code,
                                      const fs::path& folder, const Input& input,
                                      const DocumentResult& result) {
        std::string reason = result.reason;
        replace_all(reason, input.file.string(), input.name);
        const bool timed_out = result.status == DocumentStatus::timed_out;
        if (reason.empty() || reason.find(folder.string()) != std::string::npos) {
            reason = timed_out ? "'" + input.name + "' took longer than the time limit"
                               : "'" + input.name + "' gives no PDF";
        }
        if (route == Route::gotenberg) {
            answer_route_error(res, route, code, reason);
            return;
        }
        if (!result.replaced_fonts.empty()) {
            res.set_header(kReplacedFontsHeader, header_pairs(result.replaced_fonts));
        }
        answer_json(res, code,
                    "{\"document\": " + json_quoted(input.name) +
                        ", \"error\": " + json_quoted(reason) + "}");
    }

    ServiceSettings m_settings;
    ConversionQueue& m_queue;
    const DocumentConverter& m_offices;
    ServiceMetrics m_metrics;
    Listener m_server;
};

HttpService::HttpService(ServiceSettings settings, ConversionQueue& queue,
                         const DocumentConverter& offices)
    : m_impl(std::make_unique<Impl>(std::move(settings), queue, offices)) {}

HttpService::~HttpService() = default;

int HttpService::bind(const std::string& host, int port) { return m_impl->bind(host, port); }
void HttpService::run() { m_impl->run(); }
void HttpService::stop() { m_impl->stop(); }

}  // namespace pravel
