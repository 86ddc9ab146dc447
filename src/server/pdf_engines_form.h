#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/document_converter.h"
#include "server/gotenberg_form.h"
#include "server/gotenberg_office_form.h"
#include "trace/failure.h"

namespace pravel {

// What the Gotenberg API's PDF routes do to the PDFs uploaded: its version 8's
// /forms/pdfengines/* and its version 6's /merge.
enum class PdfOperation {
    merge,           // one PDF of every file, in the order of their names
    split,           // each file cut into parts (splitMode, splitSpan, splitUnify)
    flatten,         // form fields and annotations drawn into the pages
    convert,         // PDF/A or PDF/UA, the PDF re-rendered by the office's PDF import
    metadata_read,   // the answer is each file's metadata as JSON, keyed by its file name
    metadata_write,  // metadata written into Info and XMP
    encrypt,         // userPassword, ownerPassword, the allow* permissions
    embed,           // files attached (the parts named embeds)
    rotate,          // rotateAngle, rotatePages
    bookmarks_read,
    bookmarks_write,
    watermark,
    stamp,
    facturx,
    merge6,  // version 6's POST /merge
};

// The operation a POST to `path` asks for; nothing when `path` is none of those routes.
[[nodiscard]] std::optional<PdfOperation> pdf_operation(const std::string& path);

// Every route path of the operations, for the metrics' route label.
[[nodiscard]] const std::vector<std::string_view>& pdf_operation_paths();

// Why this server does not serve the operation at all (the setting it needs is not one it
// implements), a line naming the route; empty when it serves it.
[[nodiscard]] std::string unserved_reason(PdfOperation operation);

// The form of one of those routes, read by the conversion route's own reader (GotenbergForm):
// each route takes its documented fields only, the operation's own setting given as the route
// implies it (flatten true on flatten, ...). Every uploaded file is a document whatever its part
// is called, as on the conversion route. The PDFs go through no office (OfficeStep::skip), but
// on convert, and a route other than convert takes pdfa and pdfua only empty: only the office's
// re-rendering makes PDF/A or PDF/UA of a PDF.
class PdfEnginesForm {
  public:
    explicit PdfEnginesForm(PdfOperation operation);

    // Whether `name` is a field of any of those routes.
    [[nodiscard]] static bool is_field(const std::string& name);

    // Takes one field; refused (status 10, its reason naming the field), or not failed.
    [[nodiscard]] Failure apply(const std::string& name, const std::string& value);
    // After every field, with the number of documents sent.
    [[nodiscard]] Failure finish(std::size_t files);

    [[nodiscard]] const DocumentSettings& settings() const;
    [[nodiscard]] bool merge() const;
    [[nodiscard]] OfficeStep office_step() const;
    // The answer's file name without extension (version 6's resultFilename); empty: the default.
    [[nodiscard]] const std::string& output_stem() const { return m_office.output_stem(); }

  private:
    PdfOperation m_operation;
    GotenbergForm m_form;
    GotenbergOfficeForm m_office;  // version 6's fields
};

}  // namespace pravel
