/*
 * Sorts an uploaded file as usable, not a PDF or password-protected, and writes the copy that
 * carries the document properties from the settings. The refusal text and the cause word rest on
 * the same classification, which opens and parses the file anew on each call. The copying step
 * does not classify, so the refusal has to be asked for first.
 */
#include "document/uploaded_pdf.h"

// qpdf's PointerHolder is not used here; this tells its headers so (and silences their warning).
#define POINTERHOLDER_TRANSITION 4
#include <exception>
#include <fstream>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include "pdf/edited_pdf.h"
#include "pdf/pdf_metadata.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

enum class Upload { pdf, not_pdf, password };

// A file is taken by its bytes, never by its name: the header first, then qpdf's reading of the
// whole cross-reference structure, which also tells a file that needs a password to open.
Upload kind_of(const fs::path& pdf) {
    std::ifstream file(pdf, std::ios::binary);
    char head[5] = {};
    if (!file.read(head, sizeof head) || std::string(head, sizeof head) != "%PDF-") {
        return Upload::not_pdf;
    }
    try {
        QPDF parsed;
        // Otherwise qpdf writes its warnings about damaged files to standard error.
        parsed.setSuppressWarnings(true);
        parsed.processFile(pdf.c_str());
        // Throws when the trailer leads to no document catalog, so a file that merely parses is
        // not enough.
        parsed.getRoot();
        return Upload::pdf;
    } catch (const QPDFExc& error) {
        // QPDFExc is itself a std::exception, so this handler has to stand before the general one.
        return error.getErrorCode() == qpdf_e_password ? Upload::password : Upload::not_pdf;
    } catch (const std::exception&) {
        return Upload::not_pdf;
    }
}

}  // namespace

std::string uploaded_pdf_refusal(const fs::path& pdf, const std::string& shown_name) {
    switch (kind_of(pdf)) {
        case Upload::pdf:
            return {};
        case Upload::not_pdf:
            return "'" + shown_name + "' is not a PDF";
        case Upload::password:
            return "'" + shown_name + "' is password-protected";
    }
    return {};
}

// Meant for a refused file: a usable PDF would also give "not-pdf".
std::string uploaded_pdf_cause(const fs::path& pdf) {
    return kind_of(pdf) == Upload::password ? "password" : "not-pdf";
}

void take_uploaded_pdf(const DocumentSettings& settings, const fs::path& upload,
                       const fs::path& copy) {
    PdfMetadata properties;
    bool given = false;
    for (const auto& [id, field] : {std::pair{SettingId::title, &PdfMetadata::title},
                                    std::pair{SettingId::author, &PdfMetadata::author},
                                    std::pair{SettingId::subject, &PdfMetadata::subject},
                                    std::pair{SettingId::keywords, &PdfMetadata::keywords}}) {
        const auto value = settings.values.find(id);
        if (value == settings.values.end()) continue;
        // A value of another type is passed over, while an empty string still counts as given.
        if (const auto* text = std::get_if<std::string>(&value->second)) {
            properties.*field = *text;
            given = true;
        }
    }
    if (!given) {
        // Throws if `copy` already exists, as copy_file overwrites nothing by default.
        fs::copy_file(upload, copy);
        return;
    }
    EditedPdf pdf(upload);
    write_metadata(pdf, properties);
    pdf.write(copy);
}

std::optional<std::string> metadata_answer(const fs::path& pdf) {
    try {
        return read_metadata(pdf).dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace pravel
