#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "client/server_url.h"
#include "settings/document_settings.h"

namespace pravel {

// The fields of the server's POST /convert that carry `options`, in the order they are sent:
// level, first and last (only for a page range), images, bookmarks, large, one csv_import per
// -C csv_import=..., whole_sheet, then the settings table's other rows that were given, in the
// table's order, the Info entries (meta) and the passwords; the files to embed and the invoice
// follow as uploaded parts (attach, facturx) of their own. The command line refuses, before this,
// every option that has none.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> convert_form_fields(
    const DocumentSettings& options);

// What became of one document sent to the server.
struct ServerAnswer {
    enum class Kind {
        pdf,              // the PDF is in the file asked for
        document_failed,  // the document gives no PDF: `line` is the command line's reason
        server_failed,    // no answer, a refused token, a fault of the server: `line` says so
    };
    Kind kind = Kind::server_failed;
    // document_failed: the reason, untagged, naming the document as the caller did;
    // server_failed: one line, untagged, naming the server.
    std::string line;
    // pdf: the fonts the server replaced in the document (named, used instead); often none.
    std::vector<std::pair<std::string, std::string>> replaced_fonts;
    // pdf and document_failed: the server's office, as its answer names it (header
    // Pravel-Office-Version); empty when it does not.
    std::string office_version;
};

// Sends documents to a pravel-server's POST /convert, one request per document, each on a
// connection of its own. Knows HTTP and the server's answers, not documents. Its calls may run
// on several threads at once.
class ConversionClient {
  public:
    // `token` is sent as "Authorization: Bearer <token>" when not empty.
    ConversionClient(ServerUrl url, std::string token);

    // Sends `input` (named to the server by its base name) with `options`' fields and writes the
    // PDF to `pdf`. A 503 (every office busy, the queue full) is sent again after its
    // Retry-After (1 to 10 s, else 2), up to kBusyRetries times; after that the server counts as
    // failed. A 422 or 504 that names the document is its failure. A write to a connection the
    // server closed fails as such (no SIGPIPE ends the process).
    [[nodiscard]] ServerAnswer convert(const DocumentSettings& options, const std::string& input,
                                       const std::filesystem::path& pdf) const;

    [[nodiscard]] const ServerUrl& url() const { return m_url; }

    static constexpr int kBusyRetries = 5;

  private:
    ServerUrl m_url;
    std::string m_token;
};

}  // namespace pravel
