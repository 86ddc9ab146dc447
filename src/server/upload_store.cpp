#include "server/upload_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"
#include "server/convert_form.h"
#include "server/gotenberg_form.h"
#include "server/gotenberg_office_form.h"
#include "server/pdf_engines_form.h"
#include "server/upload_names.h"
#include "settings/setting_table.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr std::size_t kMaxFieldBytes = 4096;
constexpr std::size_t kMaxFiles = 1000;

// The row whose value is a file uploaded as the part `name` on `route` (an attachment, an
// invoice), or nullptr.
const SettingRow* file_row(Route route, const std::string& name) {
    // That API's PDF routes read the same file fields as its conversion route.
    const bool gotenberg_fields = route == Route::gotenberg || route == Route::pdf_engines;
    const SettingRow* row = route == Route::pravel ? convert_field_row(name)
                            : gotenberg_fields     ? gotenberg_field_row(name)
                                                   : nullptr;
    return row != nullptr && row->part == RoutePart::file ? row : nullptr;
}

bool is_form_field(Route route, const std::string& name) {
    switch (route) {
        case Route::gotenberg_office:
            return GotenbergOfficeForm::is_field(name);
        case Route::pdf_engines:
        case Route::gotenberg_merge:
            return PdfEnginesForm::is_field(name);
        case Route::pravel:
        case Route::gotenberg:
            break;
    }
    return GotenbergForm::is_field(name);
}

}  // namespace

bool make_private_folder(const fs::path& folder) {
    // The umask may take bits from mkdir's mode, never add them; chmod sets them exactly.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

UploadStore::UploadStore(Route route, fs::path folder)
    : m_route(route), m_folder(std::move(folder)) {}

bool UploadStore::begin_part(const FormPart& part) {
    if (m_file.is_open()) {
        if (const std::error_code error = m_file.close()) return store_failed(error.value());
    }
    m_current = Part::none;
    if (file_row(m_route, part.name) != nullptr) return begin_file_field(part);
    if (part.name == "files" || is_gotenberg_document(part)) return begin_file(part);
    return begin_field(part);
}

// That API reads every uploaded file as a document whatever its part is called (its clients
// name the part after the file), except the parts it reserves for other uses.
bool UploadStore::is_gotenberg_document(const FormPart& part) const {
    if (!is_gotenberg(m_route) || !part.has_filename || part.filename.empty()) return false;
    for (const char* reserved : {"embeds", "watermark", "stamp", "facturxXml"}) {
        if (part.name == reserved) return false;
    }
    return !is_form_field(m_route, part.name);
}

bool UploadStore::begin_file(const FormPart& part) {
    if (part.filename.empty()) return fail(400, "part 'files' has no file name");
    if (m_inputs.size() >= kMaxFiles) return fail(400, "too many files in one request");
    // Its own folder per document: two uploads of "a.docx" keep their own names, and the
    // converter names both PDFs as the command line would in one output folder.
    const fs::path folder = m_folder / "in" / std::to_string(m_inputs.size() + 1);
    if (!make_private_folder(m_folder / "in") || !make_private_folder(folder)) {
        return store_failed(errno);
    }
    const fs::path file = folder / (safe_stem(part.filename) + safe_extension(part.filename));
    // A new file only: nothing that is there already is ever written through.
    m_file.reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_file.is_open() || ::fchmod(m_file.get(), 0600) != 0) return store_failed(errno);
    m_inputs.push_back({file, shown_name(part.filename)});
    m_current = Part::file;
    return true;
}

// A field whose value is a file of the request: stored as a document is, under its own name
// (the name the PDF gives it), its path the field's value. Sent as text, it would name a file
// of the server's.
bool UploadStore::begin_file_field(const FormPart& part) {
    const std::string field =
        std::string(is_gotenberg(m_route) ? "form field '" : "field '") + part.name + "'";
    if (!part.has_filename || part.filename.empty()) {
        return fail(400, field + " must be sent as a file, with its file name");
    }
    if (m_fields.size() >= kMaxFiles) return fail(400, "too many files in one request");
    const fs::path folder = m_folder / "parts" / std::to_string(m_fields.size() + 1);
    if (!make_private_folder(m_folder / "parts") || !make_private_folder(folder)) {
        return store_failed(errno);
    }
    const fs::path file = folder / shown_name(part.filename);
    m_file.reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_file.is_open() || ::fchmod(m_file.get(), 0600) != 0) return store_failed(errno);
    m_fields.emplace_back(part.name, file.string());
    m_current = Part::file;
    return true;
}

bool UploadStore::begin_field(const FormPart& part) {
    if (is_gotenberg(m_route)) {
        if (!is_form_field(m_route, part.name)) {
            return fail(400, !part.has_filename ? "form field '" + part.name + "' is unknown"
                                                : "form file '" + part.name +
                                                      "' is not implemented by this server");
        }
        if (part.has_filename) return fail(400, "form field '" + part.name + "' is sent as a file");
    } else {
        if (!is_convert_field(part.name)) return fail(400, "unknown field '" + part.name + "'");
        if (part.has_filename) return fail(400, "field '" + part.name + "' is sent as a file");
    }
    m_fields.emplace_back(part.name, std::string());
    m_current = Part::field;
    return true;
}

bool UploadStore::take(const char* data, std::size_t size) {
    if (m_current == Part::file) {
        if (!write_whole(m_file.get(), data, size)) return store_failed(errno);
    } else if (m_current == Part::field) {
        std::string& value = m_fields.back().second;
        if (value.size() + size > kMaxFieldBytes) {
            return fail(400, std::string(is_gotenberg(m_route) ? "form field '" : "field '") +
                                 m_fields.back().first + "' is too long");
        }
        value.append(data, size);
    }
    return true;
}

bool UploadStore::finish() {
    if (m_file.is_open()) {
        if (const std::error_code error = m_file.close()) store_failed(error.value());
    }
    return m_status == 0;
}

bool UploadStore::store_failed(int error) {
    return is_no_space(error) ? fail(507, kNoSpaceReason) : fail(500, "cannot store the upload");
}

bool UploadStore::fail(int status, std::string error) {
    if (m_status == 0) {
        m_status = status;
        m_error = std::move(error);
    }
    return false;
}

}  // namespace pravel
