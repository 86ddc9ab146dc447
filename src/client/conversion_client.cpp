#include "client/conversion_client.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <time.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "client/json_fields.h"
#include "common/file_io.h"
#include "common/header_pairs.h"
#include "common/text_replace.h"
#include "settings/setting_table.h"
#include "settings/setting_values.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr const char* kCsvImportKey = "CSV_IMPORT=";

// A conversion waits in the server's queue and then takes as long as the document needs; the
// command line's own default time limit per document bounds the wait for an answer.
constexpr int kAnswerTimeoutSeconds = 3600;
constexpr int kSendTimeoutSeconds = 300;
constexpr int kConnectTimeoutSeconds = 30;

std::string why_unreachable(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
            return "cannot be reached (no connection)";
        case httplib::Error::ConnectionTimeout:
            return "cannot be reached (no connection within " +
                   std::to_string(kConnectTimeoutSeconds) + " s)";
        case httplib::Error::Read:
            return "gave no answer (the connection ended or the answer did not come within " +
                   std::to_string(kAnswerTimeoutSeconds) + " s)";
        case httplib::Error::Write:
            return "did not take the document (the connection ended while sending it: a "
                   "document larger than the server takes, or the server stopped)";
        case httplib::Error::SSLConnection:
            return "cannot be reached over TLS (the TLS connection failed)";
        case httplib::Error::SSLLoadingCerts:
            return "cannot be checked (the system's TLS certificates cannot be loaded)";
        case httplib::Error::SSLServerVerification:
            return "cannot be trusted (its TLS certificate does not verify, or names another host)";
        default:
            return "cannot be reached (" + httplib::to_string(error) + ")";
    }
}

// The office the server names in its answer; empty when it names none.
std::string office_of(const httplib::Response& response) {
    return response.get_header_value(kOfficeVersionHeader);
}

// The verdict the server names; none when it names none, or not in the form of its header.
TextPairs verdicts_of(const httplib::Response& response) {
    return parse_header_pairs(response.get_header_value(kVerdictHeader)).value_or(TextPairs{});
}

// How long a 503 asks to wait before the next try.
std::chrono::seconds retry_after(const httplib::Response& response) {
    const std::string value = response.get_header_value("Retry-After");
    char* end = nullptr;
    const long seconds = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || seconds < 1 || seconds > 10) {
        return std::chrono::seconds(2);
    }
    return std::chrono::seconds(seconds);
}

// While alive, a write to a connection the server has closed (a TLS handshake it broke off, an
// answer given before the upload ended) fails with EPIPE on this thread instead of ending the
// whole process by SIGPIPE. The signal such a write raises is directed at the writing thread,
// so it is taken here before the thread's mask is restored.
class SigpipeBlocked {
  public:
    SigpipeBlocked() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
    }
    ~SigpipeBlocked() {
        const timespec now{0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

  private:
    sigset_t m_pipe;
    sigset_t m_saved;
};

// One document on its way to the server, and what its answers are told with.
struct SentDocument {
    const std::string& shown_url;
    const std::string& token;
    const std::string& input;
    const fs::path& pdf;
};

ServerAnswer answer_of(ServerAnswer::Kind kind, Failure failure) {
    ServerAnswer answer;
    static_cast<Failure&>(answer) = std::move(failure);
    answer.kind = kind;
    return answer;
}

ServerAnswer server_failed(const SentDocument& sent, const std::string& what) {
    return answer_of(
        ServerAnswer::Kind::server_failed,
        failure_of(kExitOther, "server", kClientTag, "the server " + sent.shown_url + " " + what));
}

ServerAnswer document_failed(const std::string& reason) {
    return answer_of(ServerAnswer::Kind::document_failed,
                     failure_of(kExitNoPdf, "not-converted", kConvertTag, reason));
}

void configure(httplib::Client& client) {
    client.set_connection_timeout(kConnectTimeoutSeconds, 0);
    client.set_write_timeout(kSendTimeoutSeconds, 0);
    client.set_read_timeout(kAnswerTimeoutSeconds, 0);
    // The server's certificate must verify for its name: a document never goes to a server
    // that cannot be told apart from another.
    client.enable_server_certificate_verification(true);
}

// The most the parts of one ZIP answer may expand to here.
constexpr zip_uint64_t kMaxUnpacked = zip_uint64_t{4} << 30;

// Writes entry `index` of `zip` to `target`; false when it cannot be read or written whole.
bool unpack_entry(zip_t* zip, zip_uint64_t index, const fs::path& target, zip_uint64_t& left) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        stat.size > left) {
        return false;
    }
    left -= stat.size;
    zip_file_t* entry = zip_fopen_index(zip, index, 0);
    if (entry == nullptr) return false;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    char buffer[65536];
    zip_uint64_t total = 0;
    for (zip_int64_t n; (n = zip_fread(entry, buffer, sizeof buffer)) > 0;) {
        out.write(buffer, static_cast<std::streamsize>(n));
        total += static_cast<zip_uint64_t>(n);
    }
    const bool read_whole = zip_fclose(entry) == 0 && total == stat.size;
    out.close();
    return read_whole && out;
}

// A split PDF's parts from the ZIP in `body`, beside `pdf` as `<stem>_<n>.pdf`; nothing when
// the ZIP cannot be read whole (the parts written so far are removed then).
std::optional<std::vector<fs::path>> unpack_parts(const std::string& body, const fs::path& pdf) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(body.data(), body.size(), 0, &error);
    zip_t* zip = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (zip == nullptr) {
        if (source != nullptr) zip_source_free(source);
        return std::nullopt;
    }
    std::vector<fs::path> parts;
    bool whole = true;
    zip_uint64_t left = kMaxUnpacked;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t k = 0; k < count && whole; ++k) {
        fs::path part =
            pdf.parent_path() / (pdf.stem().string() + "_" + std::to_string(k + 1) + ".pdf");
        whole = unpack_entry(zip, static_cast<zip_uint64_t>(k), part, left);
        parts.push_back(std::move(part));
    }
    zip_discard(zip);
    if (whole && !parts.empty()) return parts;
    for (const fs::path& part : parts) {
        std::error_code ignored;
        fs::remove(part, ignored);
    }
    return std::nullopt;
}

// 200, its PDF or parts written: what the answer's headers say of them.
ServerAnswer written_answer(const SentDocument& sent, const httplib::Response& response) {
    const std::optional<TextPairs> fonts =
        parse_header_pairs(response.get_header_value(kReplacedFontsHeader));
    if (!fonts) return server_failed(sent, "named the replaced fonts in a form unknown here");
    ServerAnswer answer = answer_of(ServerAnswer::Kind::pdf, Failure{});
    answer.replaced_fonts = *fonts;
    answer.office_version = office_of(response);
    answer.verdicts = verdicts_of(response);
    return answer;
}

// 200 with a ZIP: the parts of a split PDF.
ServerAnswer parts_answer(const SentDocument& sent, const httplib::Response& response) {
    std::optional<std::vector<fs::path>> parts = unpack_parts(response.body, sent.pdf);
    if (!parts) return server_failed(sent, "sent a ZIP of parts that cannot be read here");
    ServerAnswer answer = written_answer(sent, response);
    answer.parts = std::move(*parts);
    return answer;
}

// 200: the PDF, written to where the caller wants it.
ServerAnswer pdf_answer(const SentDocument& sent, const httplib::Response& response) {
    if (response.get_header_value("Content-Type") == "application/zip") {
        return parts_answer(sent, response);
    }
    if (response.get_header_value("Content-Type") != "application/pdf") {
        return server_failed(
            sent, "answered with no PDF (" + response.get_header_value("Content-Type") + ")");
    }
    std::ofstream out(sent.pdf, std::ios::binary | std::ios::trunc);
    out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
    out.close();
    if (!out) return server_failed(sent, "sent a PDF that cannot be written here");
    return written_answer(sent, response);
}

std::string field_of(const std::map<std::string, std::string>& body, const char* name) {
    const auto found = body.find(name);
    return found == body.end() ? std::string() : found->second;
}

// 422 and 504: the document's own failure; nothing when the body does not say which and why.
std::optional<ServerAnswer> document_answer(const SentDocument& sent,
                                            const httplib::Response& response,
                                            const std::map<std::string, std::string>& body) {
    std::string reason = field_of(body, "error");
    const std::string document = field_of(body, "document");
    if (reason.empty() || document.empty()) return std::nullopt;
    // The server names the document by its base name, the command line as given.
    replace_all(reason, "'" + document + "'", "'" + sent.input + "'");
    const std::optional<TextPairs> fonts =
        parse_header_pairs(response.get_header_value(kReplacedFontsHeader));
    ServerAnswer answer = document_failed(reason);
    answer.replaced_fonts = fonts.value_or(TextPairs{});
    answer.office_version = office_of(response);
    answer.verdicts = verdicts_of(response);
    return answer;
}

// What the server's answer to try `attempt` means; nothing when the document is to be sent
// again (busy, with tries left).
std::optional<ServerAnswer> meaning_of(const SentDocument& sent, const httplib::Response& response,
                                       int attempt) {
    const std::map<std::string, std::string> body = json_string_fields(response.body);
    switch (response.status) {
        case 200:
            return pdf_answer(sent, response);
        case 422:
        case 504:
            if (std::optional<ServerAnswer> answer = document_answer(sent, response, body)) {
                return answer;
            }
            break;
        case 413:
            // The same as a connection that ended while the document was sent, which is how
            // a larger document often meets the same limit.
            return server_failed(sent,
                                 "did not take the document (larger than the server takes, "
                                 "413)");
        case 401:
            return server_failed(sent, sent.token.empty() ? "needs a token (--token-file)"
                                                          : "refused the token (401)");
        case 503:
            if (attempt < ConversionClient::kBusyRetries) return std::nullopt;
            return server_failed(sent, "is busy: every office busy and the queue full (503, " +
                                           std::to_string(attempt + 1) + " tries)");
        default:
            break;
    }
    const std::string error = field_of(body, "error");
    return server_failed(sent, "answered " + std::to_string(response.status) +
                                   (error.empty() ? std::string() : ": " + error));
}

// The settings table's rows that keep their values in DocumentSettings::values, as their fields.
void add_row_fields(const DocumentSettings& settings,
                    std::vector<std::pair<std::string, std::string>>& fields) {
    for (const SettingRow& row : setting_table()) {
        const auto value = settings.values.find(row.id);
        if (value == settings.values.end()) continue;
        // A viewer preference travels as --viewer spells it: viewer=KEY=VALUE.
        if (!row.via.empty()) {
            fields.emplace_back(row.via,
                                std::string(row.gotenberg.name) + "=" + value_text(value->second));
            continue;
        }
        // Uploaded as files of their own (add_file_parts).
        if (row.convert_field.empty() || row.part == RoutePart::file) continue;
        const bool spelled =
            row.kind == ValueKind::flag && row.convert_sense == SwitchSense::spelling;
        fields.emplace_back(row.convert_field, spelled ? value_text(value->second == row.cli_value)
                                                       : cli_value_text(row, value->second));
    }
}

// A file of the request beside the document, under `field`; false when it cannot be read.
bool add_file_part(httplib::MultipartFormDataItems& items, const std::string& field,
                   const std::string& file, const std::string& name) {
    const std::optional<std::string> content = read_whole_file(file);
    if (!content) return false;
    const std::string shown = name.empty() ? fs::path(file).filename().string() : name;
    items.push_back({field, *content, shown, "application/octet-stream"});
    return true;
}

// The files to embed, each after the fields that describe it, and the invoice; the name of
// the first that cannot be read, or nothing.
std::optional<std::string> add_file_parts(const DocumentSettings& options,
                                          httplib::MultipartFormDataItems& items) {
    for (const AttachedFile& file : options.attachments) {
        if (!file.relationship.empty()) {
            items.push_back({"attach_relationship", file.relationship, "", ""});
        }
        if (!file.mime_type.empty()) items.push_back({"attach_mime", file.mime_type, "", ""});
        if (!add_file_part(items, "attach", file.file, file.name)) return file.file;
    }
    const auto invoice = options.values.find(SettingId::facturx);
    if (invoice != options.values.end()) {
        const std::string& xml = std::get<std::string>(invoice->second);
        if (!add_file_part(items, "facturx", xml, "")) return xml;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> convert_form_fields(
    const DocumentSettings& options) {
    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back("level", level_word(options));
    if (options.page_range_given) {
        fields.emplace_back("first", std::to_string(options.start_page));
        fields.emplace_back("last", std::to_string(options.end_page));
    }
    fields.emplace_back("images", options.optimize_for_print ? "Print" : "Screen");
    // Always sent: a server's own default must not decide what -b left unsaid here.
    fields.emplace_back("bookmarks", options.use_bookmarks ? "OOo" : "No");
    if (!options.use_pagedef_for_ODS) fields.emplace_back("large", "true");
    const std::size_t key = std::char_traits<char>::length(kCsvImportKey);
    bool whole_sheet = false;
    for (const std::string& param : options.custom_params) {
        if (param == "WHOLESPREADSHEETLAYOUT") whole_sheet = true;
        if (param.size() >= key && strncasecmp(param.c_str(), kCsvImportKey, key) == 0) {
            fields.emplace_back("csv_import", param.substr(key));
        }
    }
    if (whole_sheet) fields.emplace_back("whole_sheet", "true");
    add_row_fields(options, fields);
    for (const auto& [key, value] : options.info_entries)
        fields.emplace_back("meta", key + "=" + value);
    // Tried by the server in this order, as the lines of the password file here.
    for (const std::string& password : options.passwords) fields.emplace_back("password", password);
    return fields;
}

ConversionClient::ConversionClient(ServerUrl url, std::string token)
    : m_url(std::move(url)), m_token(std::move(token)) {}

ServerAnswer ConversionClient::convert(const DocumentSettings& options, const std::string& input,
                                       const fs::path& pdf) const {
    const SentDocument sent{m_url.shown, m_token, input, pdf};
    const std::optional<std::string> content = read_whole_file(input);
    if (!content) {
        return document_failed("'" + input + "' cannot be read to be sent to the server");
    }
    httplib::MultipartFormDataItems items;
    const std::string file_name = fs::path(input).filename().string();
    items.push_back({"files", *content, file_name, "application/octet-stream"});
    for (auto& [name, value] : convert_form_fields(options)) items.push_back({name, value, "", ""});
    if (const std::optional<std::string> unread = add_file_parts(options, items)) {
        return document_failed("'" + *unread + "' cannot be read to be sent to the server");
    }
    httplib::Headers headers;
    if (!m_token.empty()) headers.emplace("Authorization", "Bearer " + m_token);

    httplib::Client client(m_url.origin());
    if (!client.is_valid()) {
        return server_failed(sent, "cannot be used (its address is not understood)");
    }
    configure(client);
    const std::string route = m_url.base_path + "/convert";
    const SigpipeBlocked no_sigpipe;
    for (int attempt = 0;; ++attempt) {
        const httplib::Result result = client.Post(route, headers, items);
        if (!result) return server_failed(sent, why_unreachable(result.error()));
        if (std::optional<ServerAnswer> answer = meaning_of(sent, *result, attempt)) {
            return *answer;
        }
        std::this_thread::sleep_for(retry_after(*result));
    }
}

}  // namespace pravel
