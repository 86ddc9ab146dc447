#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// What an office does with a document: renders it; renders a PDF through its PDF import; or
// nothing, the uploaded PDF taking the place of the office's for the steps after the export.
// Both kinds of PDF are checked as PDFs before (document/uploaded_pdf.h).
enum class OfficeStep { render, import_pdf, skip };

// One uploaded document as the service hands it on: stored below the request's own folder under
// a safe name (the client's file name made safe), never under the name the client sent.
struct Input {
    std::filesystem::path file;  // the stored document; its extension tells the kind
    std::string name;            // the client's file name, as answers call the document
    OfficeStep office = OfficeStep::render;
};

// What became of one document.
enum class DocumentStatus {
    converted,     // the PDF is in the output folder
    failed,        // the document gives no PDF (unreadable, encrypted, level not met, ...)
    timed_out,     // the document's time limit passed
    no_space,      // the server's temporary folder had no room for the document's files
    server_fault,  // no office could be had, or something else went wrong that is not the
                   // document's
};

// As a Failure: `status` the exit status the command line ends with for the document (0 when
// converted); `cause` one word for logs and metrics, the command line's cause word
// ("converted", "password", "time-limit", ...); `reason` the command line's reason line for a
// document without a PDF, untagged; no `lines`, since those about the run's own files name paths
// of the server.
struct DocumentResult : Failure {
    DocumentResult() { status = kExitOther; }  // a server fault until told otherwise

    DocumentStatus kind = DocumentStatus::server_fault;
    std::filesystem::path pdf;  // converted: the PDF, directly inside output_dir
    // converted: every file placed for it in order when it was cut into parts (the first is
    // `pdf`); empty for one PDF.
    std::vector<std::filesystem::path> parts;
    // The fonts the document names that the server lacks, each with what replaced it.
    std::vector<std::pair<std::string, std::string>> replaced_fonts;
    // The verdict on its PDF when one was made, as the answer's header carries it
    // (common/header_pairs.h kVerdictHeader).
    std::vector<std::pair<std::string, std::string>> verdicts;
    // The document's entry as `pravel --report` writes it, one line of JSON without its newline
    // (the paths of this machine left out); empty when none was made.
    std::string report;
};

// Where the offices plug in: converts every input with the same options, one result per input in
// the same order. The PDFs are named in output_dir as the command line names them in one output
// folder (the input's stem, numbered on clashes). A reason may name an input by its stored path;
// the service puts the client's name in its place. Called from several threads at once.
class DocumentConverter {
  public:
    virtual ~DocumentConverter() = default;

    [[nodiscard]] virtual std::vector<DocumentResult> convert(
        const DocumentSettings& settings, const std::vector<Input>& inputs,
        const std::filesystem::path& output_dir) = 0;

    // What GET /health reports: offices ready to take a document and offices converting one.
    struct Readiness {
        int ready = 0;
        int busy = 0;
    };
    [[nodiscard]] virtual Readiness readiness() const = 0;

    // What GET /metrics reports of the offices since the converter began: offices started,
    // offices replaced while healthy (after their number of documents or past the memory bound)
    // and offices that ended by themselves (crashed, or killed from outside).
    struct OfficeCounts {
        unsigned long long starts = 0;
        unsigned long long recycles = 0;
        unsigned long long crashes = 0;
    };
    [[nodiscard]] virtual OfficeCounts office_counts() const { return {}; }

    // The version of the office that converts (office/office_version.h); empty when unknown.
    [[nodiscard]] virtual std::string office_version() const { return {}; }

    // Called once, from another thread, when the requests in progress have outlived the grace
    // after SIGTERM or SIGINT and the process is about to end without running destructors: end
    // every office with its process tree now. Conversions under way may still be running.
    virtual void abandon() noexcept {}
};

}  // namespace pravel
