#include "server/pdf_engines_form.h"

#include <algorithm>
#include <vector>

#include "settings/setting_table.h"
#include "settings/setting_values.h"

namespace pravel {

namespace {

using Fields = std::vector<std::string_view>;

// What the routes that change PDFs after another operation also take, as that API documents
// them for merge and split.
const Fields& post_processing_fields() {
    static const Fields fields = {
        "pdfa",
        "pdfua",
        "metadata",
        "flatten",
        "embeds",
        "embedsMetadata",
        "downloadFrom",
        "userPassword",
        "ownerPassword",
        "allowPrinting",
        "allowCopying",
        "allowModifying",
        "allowAnnotating",
        "allowFillingForms",
        "allowAssembling",
        "rotateAngle",
        "rotatePages",
        "watermarkSource",
        "watermarkExpression",
        "watermarkPages",
        "watermarkOptions",
        "stampSource",
        "stampExpression",
        "stampPages",
        "stampOptions",
    };
    return fields;
}

Fields with(const Fields& base, std::initializer_list<std::string_view> more) {
    Fields fields = base;
    fields.insert(fields.end(), more);
    return fields;
}

// When a route is served: always, once the settings table implements its needed field, or never.
enum class Served { always, with_field, never };

// One route: its path, when it is served, the field whose setting it needs, the value it implies
// for that field (empty: the client gives it) and the fields it takes.
struct PdfRoute {
    std::string_view path;
    PdfOperation operation;
    Served served;
    std::string_view needed_field;
    std::string_view implied_value;
    Fields fields;
};

// Version 8's routes this server serves: always, or once the settings table has the row of the
// route's key field.
std::vector<PdfRoute> served_routes() {
    using O = PdfOperation;
    return {
        {"/forms/pdfengines/merge", O::merge, Served::always, "", "", post_processing_fields()},
        {"/forms/pdfengines/split", O::split, Served::with_field, "splitMode", "",
         with(post_processing_fields(), {"splitMode", "splitSpan", "splitUnify"})},
        {"/forms/pdfengines/flatten",
         O::flatten,
         Served::with_field,
         "flatten",
         "true",
         {"downloadFrom"}},
        {"/forms/pdfengines/convert",
         O::convert,
         Served::always,
         "",
         "",
         {"pdfa", "pdfua", "downloadFrom"}},
        {"/forms/pdfengines/metadata/read",
         O::metadata_read,
         Served::always,
         "",
         "",
         {"downloadFrom"}},
        {"/forms/pdfengines/metadata/write",
         O::metadata_write,
         Served::with_field,
         "metadata",
         "",
         {"metadata", "downloadFrom"}},
        {"/forms/pdfengines/encrypt",
         O::encrypt,
         Served::with_field,
         "userPassword",
         "",
         {"userPassword", "ownerPassword", "allowPrinting", "allowCopying", "allowModifying",
          "allowAnnotating", "allowFillingForms", "allowAssembling", "downloadFrom"}},
        {"/forms/pdfengines/embed",
         O::embed,
         Served::with_field,
         "embeds",
         "",
         {"embeds", "embedsMetadata", "downloadFrom"}},
        {"/forms/pdfengines/rotate",
         O::rotate,
         Served::with_field,
         "rotateAngle",
         "",
         {"rotateAngle", "rotatePages", "downloadFrom"}},
    };
}

// Version 8's routes this server never serves, and version 6's merge.
std::vector<PdfRoute> refused_and_older_routes() {
    using O = PdfOperation;
    return {
        // No setting of this server reads or draws bookmarks, watermarks or stamps from that
        // API's fields; Factur-X needs PDF/A-3b, which an uploaded PDF is not made into here.
        {"/forms/pdfengines/bookmarks/read", O::bookmarks_read, Served::never, "", "", {}},
        {"/forms/pdfengines/bookmarks/write", O::bookmarks_write, Served::never, "", "", {}},
        {"/forms/pdfengines/watermark", O::watermark, Served::never, "", "", {}},
        {"/forms/pdfengines/stamp", O::stamp, Served::never, "", "", {}},
        {"/forms/pdfengines/factur-x", O::facturx, Served::never, "", "", {}},
        {"/merge",
         O::merge6,
         Served::always,
         "",
         "",
         {"resultFilename", "waitTimeout", "webhookURL", "webhookURLTimeout"}},
    };
}

const std::vector<PdfRoute>& pdf_routes() {
    static const std::vector<PdfRoute> routes = [] {
        std::vector<PdfRoute> all = served_routes();
        for (PdfRoute& route : refused_and_older_routes()) all.push_back(std::move(route));
        return all;
    }();
    return routes;
}

const PdfRoute& route_of(PdfOperation operation) {
    const std::vector<PdfRoute>& routes = pdf_routes();
    return *std::find_if(routes.begin(), routes.end(),
                         [&](const PdfRoute& route) { return route.operation == operation; });
}

bool takes(const PdfRoute& route, const std::string& name) {
    return std::find(route.fields.begin(), route.fields.end(), name) != route.fields.end();
}

// A field whose row this server implements (the settings table's), not one accepted with its
// default only.
bool implemented_field(std::string_view name) {
    const SettingRow* row = gotenberg_field_row(name);
    return row != nullptr && row->kind != ValueKind::not_implemented;
}

}  // namespace

std::optional<PdfOperation> pdf_operation(const std::string& path) {
    for (const PdfRoute& route : pdf_routes()) {
        if (path == route.path) return route.operation;
    }
    return std::nullopt;
}

const std::vector<std::string_view>& pdf_operation_paths() {
    static const std::vector<std::string_view> paths = [] {
        std::vector<std::string_view> all;
        for (const PdfRoute& route : pdf_routes()) all.push_back(route.path);
        return all;
    }();
    return paths;
}

std::string unserved_reason(PdfOperation operation) {
    const PdfRoute& route = route_of(operation);
    const bool served = route.served == Served::always || (route.served == Served::with_field &&
                                                           implemented_field(route.needed_field));
    if (served) return {};
    return "POST " + std::string(route.path) + " is not implemented by this server";
}

PdfEnginesForm::PdfEnginesForm(PdfOperation operation) : m_operation(operation) {}

bool PdfEnginesForm::is_field(const std::string& name) {
    for (const PdfRoute& route : pdf_routes()) {
        if (takes(route, name)) return true;
    }
    return false;
}

Failure PdfEnginesForm::apply(const std::string& name, const std::string& value) {
    const PdfRoute& route = route_of(m_operation);
    if (!takes(route, name)) return refusal_of("form field '" + name + "' is unknown");
    if (m_operation == PdfOperation::merge6) return m_office.apply(name, value);
    if ((name == "pdfa" || name == "pdfua") && m_operation != PdfOperation::convert) {
        // Checked as the conversion route checks it, then refused unless it asks for nothing.
        if (Failure error = m_form.apply(name, value); error.failed()) return error;
        const bool asks = name == "pdfa" ? !value.empty() : go_flag_value(value).value_or(false);
        if (!asks) return {};
        return refusal_of("form field '" + name + "' is not implemented on this route by this " +
                          "server (value '" + value + "'): only /forms/pdfengines/convert " +
                          "makes PDF/A or PDF/UA of a PDF, re-rendering it");
    }
    return m_form.apply(name, value);
}

Failure PdfEnginesForm::finish(std::size_t files) {
    const PdfRoute& route = route_of(m_operation);
    if (!route.implied_value.empty()) {
        Failure error =
            m_form.apply(std::string(route.needed_field), std::string(route.implied_value));
        if (error.failed()) return error;
    }
    if (m_operation == PdfOperation::merge6) return m_office.finish(files);
    // Each file takes the steps after the export before the merge joins them: the conversion
    // route's refusals of what cannot be merged so hold here as well.
    if (m_operation == PdfOperation::merge) {
        if (Failure error = m_form.apply("merge", "true"); error.failed()) return error;
    }
    if (Failure error = m_form.finish(files); error.failed()) return error;
    // A plain PDF of a PDF would be a re-rendering for nothing.
    if (m_operation == PdfOperation::convert && !settings().pdf_variant &&
        settings().pdf_level == PdfLevel::none) {
        return refusal_of("form fields 'pdfa' and 'pdfua': at least one of them is needed");
    }
    return {};
}

const DocumentSettings& PdfEnginesForm::settings() const {
    return m_operation == PdfOperation::merge6 ? m_office.settings() : m_form.settings();
}

bool PdfEnginesForm::merge() const {
    return m_operation == PdfOperation::merge || m_operation == PdfOperation::merge6;
}

OfficeStep PdfEnginesForm::office_step() const {
    return m_operation == PdfOperation::convert ? OfficeStep::import_pdf : OfficeStep::skip;
}

}  // namespace pravel
