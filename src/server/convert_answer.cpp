#include "server/convert_answer.h"

#include <strings.h>

#include <optional>

#include "common/base64.h"
#include "common/header_pairs.h"
#include "common/json_text.h"
#include "common/text_replace.h"
#include "document/pdf_merge.h"
#include "document/uploaded_pdf.h"
#include "server/upload_names.h"
#include "server/zip_output.h"

namespace fs = std::filesystem;

namespace pravel {

const std::string* find_header(const HeaderList& headers, const std::string& name) {
    for (const auto& [known, value] : headers) {
        if (strcasecmp(known.c_str(), name.c_str()) == 0) return &value;
    }
    return nullptr;
}

void ServiceAnswer::set_header(const std::string& name, const std::string& value) {
    if (const std::string* old = find_header(headers, name)) {
        *const_cast<std::string*>(old) = value;
        return;
    }
    headers.emplace_back(name, value);
}

std::string ServiceAnswer::header(const std::string& name) const {
    const std::string* value = find_header(headers, name);
    return value != nullptr ? *value : std::string();
}

void answer_json(ServiceAnswer& answer, int status, const std::string& body) {
    answer.status = status;
    answer.content_type = "application/json";
    answer.body = body + "\n";
    answer.file.clear();
}

void answer_error(ServiceAnswer& answer, int status, const std::string& error) {
    answer_json(answer, status, "{\"error\": " + json_quoted(error) + "}");
}

void answer_route_error(ServiceAnswer& answer, Route route, int status, const std::string& error) {
    if (route == Route::pravel) {
        answer_error(answer, status, error);
        return;
    }
    if (route == Route::gotenberg_office || route == Route::gotenberg_merge) {
        answer_json(answer, status, "{\"message\": " + json_quoted(error) + "}");
        return;
    }
    answer.status = status;
    answer.content_type = "text/plain; charset=UTF-8";
    answer.body = error + "\n";
    answer.file.clear();
}

namespace {

// The one file the answer sends: the PDF, or the merged PDF or the ZIP made in `folder`; its
// content type and name; nothing when it could not be made (the answer then says why).
struct AnswerFile {
    fs::path path;
    const char* type = "application/pdf";
    std::string name;
};

std::optional<AnswerFile> answer_file(Route route, const ConvertRequest& request,
                                      ServiceAnswer& answer, const fs::path& folder,
                                      const std::vector<Input>& inputs,
                                      const std::vector<fs::path>& pdfs) {
    AnswerFile made{pdfs.front(), "application/pdf", pdfs.front().filename().string()};
    if (request.merge && pdfs.size() > 1) {
        made.path = folder / "merged.pdf";
        made.name = "merged.pdf";
        const MergedPdf merged = merge_pdfs(pdfs, made.path, request.settings, inputs.front().name);
        if (merged.failed()) {
            answer_route_error(answer, route, 500, merged.reason);
            return std::nullopt;
        }
    } else if (pdfs.size() > 1) {
        made = {folder / "documents.zip", "application/zip", "documents.zip"};
        if (!write_zip(made.path, pdfs)) {
            answer_route_error(answer, route, 500, "the server could not make the ZIP file");
            return std::nullopt;
        }
    }
    if (!request.output_stem.empty()) {
        made.name = request.output_stem + fs::path(made.name).extension().string();
    }
    return made;
}

// Why the server failed a document, when its reason says so without a server-side path.
std::string server_fault_reason(const fs::path& folder, const Input& input,
                                const DocumentResult& result) {
    std::string reason = result.reason;
    replace_all(reason, input.file.string(), input.name);
    if (reason.empty() || reason.find(folder.string()) != std::string::npos) {
        return "the server could not convert the documents";
    }
    return reason;
}

std::optional<std::size_t> first_with(const ConversionQueue::Results& results,
                                      DocumentStatus status) {
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].kind == status) return i;
    }
    return std::nullopt;
}

// Each document's report entry, in the request's order, whatever the answer is.
void add_report_header(ServiceAnswer& answer, const ConversionQueue::Results& results) {
    std::string reports;
    for (const DocumentResult& result : results) {
        if (!reports.empty()) reports += ", ";
        reports += base64(result.report);
    }
    if (!reports.empty()) answer.set_header(kReportHeader, reports);
}

// One document's PDF says which of its fonts were replaced, so that a client can tell it (and
// refuse it with --strict-fonts) as a local run does.
void add_replaced_fonts_header(ServiceAnswer& answer, const ConversionQueue::Results& results) {
    if (results.size() == 1 && !results.front().replaced_fonts.empty()) {
        answer.set_header(kReplacedFontsHeader, header_pairs(results.front().replaced_fonts));
    }
}

// One document's verdict, so that a client's report holds it as a local run's does.
void add_verdict_header(ServiceAnswer& answer, const DocumentResult& result) {
    if (!result.verdicts.empty()) answer.set_header(kVerdictHeader, header_pairs(result.verdicts));
}

void add_pdf_verdict_header(ServiceAnswer& answer, const ConversionQueue::Results& results) {
    if (results.size() == 1) add_verdict_header(answer, results.front());
}

void add_nothing(ServiceAnswer& /*answer*/, const ConversionQueue::Results& /*results*/) {}

void add_pdf_headers(ServiceAnswer& answer, const ConversionQueue::Results& results) {
    add_replaced_fonts_header(answer, results);
    add_pdf_verdict_header(answer, results);
}

// Where the two routes answer the same results differently.
struct RouteSteps {
    int timed_out_code;
    int failed_code;
    void (*add_headers)(ServiceAnswer&, const ConversionQueue::Results&);      // on any answer
    void (*add_pdf_headers)(ServiceAnswer&, const ConversionQueue::Results&);  // on a PDF
};

// That API answers a document that explains its own failure with 400, and a request that does
// not finish in time with 503.
const RouteSteps& route_steps(Route route) {
    static const RouteSteps pravel{504, 422, add_report_header, add_pdf_headers};
    static const RouteSteps gotenberg{503, 400, add_nothing, add_nothing};
    return route == Route::pravel ? pravel : gotenberg;
}

// The worst outcome decides: a fault of the server, then the time limit, then the document.
// Whether one of them answered.
[[nodiscard]] bool answer_failure(Route route, ServiceAnswer& answer, const fs::path& folder,
                                  const std::vector<Input>& inputs,
                                  const ConversionQueue::Results& results) {
    if (const std::optional<std::size_t> index =
            first_with(results, DocumentStatus::server_fault)) {
        answer_route_error(answer, route, 500,
                           server_fault_reason(folder, inputs[*index], results[*index]));
        return true;
    }
    if (first_with(results, DocumentStatus::no_space)) {
        answer_route_error(answer, route, 507, kNoSpaceReason);
        return true;
    }
    const RouteSteps& steps = route_steps(route);
    for (const auto& [status, code] : {std::pair{DocumentStatus::timed_out, steps.timed_out_code},
                                       std::pair{DocumentStatus::failed, steps.failed_code}}) {
        if (const std::optional<std::size_t> index = first_with(results, status)) {
            // A PDF that fails its level is told apart on every route: the document converted,
            // its PDF does not meet what was asked.
            const bool not_compliant = results[*index].cause == kNotCompliantCause;
            answer_document_error(route, answer, not_compliant ? 422 : code, folder, inputs[*index],
                                  results[*index]);
            return true;
        }
    }
    return false;
}

// Every document's PDF (each part of one cut into parts), where the offices were to write it;
// nothing when one is missing.
std::optional<std::vector<fs::path>> converted_pdfs(const fs::path& folder,
                                                    const ConversionQueue::Results& results) {
    std::vector<fs::path> pdfs;
    for (const DocumentResult& result : results) {
        const std::vector<fs::path> parts =
            result.parts.empty() ? std::vector<fs::path>{result.pdf} : result.parts;
        for (const fs::path& pdf : parts) {
            if (pdf.parent_path() != folder / "out" || !fs::is_regular_file(pdf)) {
                return std::nullopt;
            }
            pdfs.push_back(pdf);
        }
    }
    return pdfs;
}

// metadata/read's answer: each PDF's metadata under the name the client gave its file.
void answer_metadata(Route route, ServiceAnswer& answer, const std::vector<Input>& inputs,
                     const std::vector<fs::path>& pdfs) {
    std::string body = "{";
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        const std::optional<std::string> metadata = metadata_answer(pdfs[i]);
        if (!metadata) {
            answer_route_error(answer, route, 500, "the server could not read the PDFs");
            return;
        }
        body += (i == 0 ? "" : ", ") + json_quoted(inputs[i].name) + ": " + *metadata;
    }
    answer_json(answer, 200, body + "}");
}

}  // namespace

void answer_results(Route route, const ConvertRequest& request, ServiceAnswer& answer,
                    const fs::path& folder, const std::vector<Input>& inputs,
                    const ConversionQueue::Results& results, const std::string& office_version) {
    if (results.size() != inputs.size()) {
        answer_route_error(answer, route, 500, "the server failed");
        return;
    }
    if (!office_version.empty()) answer.set_header(kOfficeVersionHeader, office_version);
    const RouteSteps& steps = route_steps(route);
    steps.add_headers(answer, results);
    if (answer_failure(route, answer, folder, inputs, results)) return;

    const std::optional<std::vector<fs::path>> pdfs = converted_pdfs(folder, results);
    if (!pdfs) {
        answer_route_error(answer, route, 500, "the server could not convert the documents");
        return;
    }
    if (request.read_metadata) {
        answer_metadata(route, answer, inputs, *pdfs);
        return;
    }
    const std::optional<AnswerFile> made =
        answer_file(route, request, answer, folder, inputs, *pdfs);
    if (!made) return;
    answer.status = 200;
    answer.set_header("Content-Disposition", attachment_disposition(made->name));
    steps.add_pdf_headers(answer, results);
    answer.content_type = made->type;
    answer.body.clear();
    answer.file = made->path;
}

void answer_document_error(Route route, ServiceAnswer& answer, int code, const fs::path& folder,
                           const Input& input, const DocumentResult& result) {
    std::string reason = result.reason;
    replace_all(reason, input.file.string(), input.name);
    const bool timed_out = result.kind == DocumentStatus::timed_out;
    if (reason.empty() || reason.find(folder.string()) != std::string::npos) {
        reason = timed_out ? "'" + input.name + "' took longer than the time limit"
                           : "'" + input.name + "' gives no PDF";
    }
    if (is_gotenberg(route)) {
        answer_route_error(answer, route, code, reason);
        return;
    }
    if (!result.replaced_fonts.empty()) {
        answer.set_header(kReplacedFontsHeader, header_pairs(result.replaced_fonts));
    }
    add_verdict_header(answer, result);
    answer_json(
        answer, code,
        "{\"document\": " + json_quoted(input.name) + ", \"error\": " + json_quoted(reason) + "}");
}

}  // namespace pravel
