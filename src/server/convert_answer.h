#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "server/conversion_queue.h"
#include "server/document_converter.h"
#include "settings/document_settings.h"

namespace pravel {

// The conversion routes: Pravel's own; the one Gotenberg 8 documents, which answers its errors
// in plain text with that API's status codes; and its version 6 office route, which answers
// them as JSON {"message": ...} with the same codes. That API's PDF routes answer as the route
// of their version does: version 8's /forms/pdfengines/* in plain text, version 6's /merge as
// JSON.
enum class Route { pravel, gotenberg, gotenberg_office, pdf_engines, gotenberg_merge };

// Whether the route is one of that API's, which read its fields and answer as it does.
[[nodiscard]] inline bool is_gotenberg(Route route) { return route != Route::pravel; }

// Header fields in the order they came or are sent; names compare without letter case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the field `name` in `headers`; null when absent.
[[nodiscard]] const std::string* find_header(const HeaderList& headers, const std::string& name);

// An answer as the routes make it, whatever carries it to the client.
struct ServiceAnswer {
    int status = 200;
    HeaderList headers;  // besides Content-Type/-Length
    std::string content_type;
    std::string body;
    // When not empty: the file sent as the body instead of `body`; it must stay until sent.
    std::filesystem::path file;

    void set_header(const std::string& name, const std::string& value);
    [[nodiscard]] std::string header(const std::string& name) const;  // empty: absent
};

// What a request of either route asks for once its fields are read.
struct ConvertRequest {
    DocumentSettings settings;
    bool merge = false;
    OfficeStep office = OfficeStep::render;  // skip: the uploaded PDFs take the office's place
    std::string output_stem;  // the answer's file name without extension; empty: the default
    // metadata/read: the answer is each PDF's metadata, a JSON object keyed by its file name.
    bool read_metadata = false;
};

// The answer to a request whose files do not fit into the server's temporary folder: the
// server's fault, which passes once there is room again, never the document's.
inline constexpr const char* kNoSpaceReason = "no space left in the server's temporary folder";

// `body` as JSON, with a newline.
void answer_json(ServiceAnswer& answer, int status, const std::string& body);
// {"error": ...} as JSON.
void answer_error(ServiceAnswer& answer, int status, const std::string& error);
// An error of a conversion route, in that route's form.
void answer_route_error(ServiceAnswer& answer, Route route, int status, const std::string& error);

// The answer to a converted request: the PDF, the merged PDF or a ZIP of the PDFs (made in
// `folder`, the request's own), or their metadata (ConvertRequest::read_metadata), or the error
// of the worst result; with the reports, the replaced
// fonts, the office's version (unless empty) and the attachment's name. Merging and zipping
// happen here, so call it off the io thread.
void answer_results(Route route, const ConvertRequest& request, ServiceAnswer& answer,
                    const std::filesystem::path& folder, const std::vector<Input>& inputs,
                    const ConversionQueue::Results& results, const std::string& office_version);

// The document's reason, naming it as the client did and never by a server-side path: in
// Pravel's route {"document": ..., "error": ...}, in that API's the reason alone.
void answer_document_error(Route route, ServiceAnswer& answer, int code,
                           const std::filesystem::path& folder, const Input& input,
                           const DocumentResult& result);

}  // namespace pravel
