#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "settings/document_settings.h"
#include "settings/setting_table.h"

namespace pravel {

// What Pravel and the conversion macro (office/assets/loConvert.py) tell each other. Pravel hands
// the macro a JSON file, the payload, in one of three forms: one document's job, a list of jobs'
// payload files ({"jobs": [...]}) or a FIFO that names them one a line ({"job_source": ...}).
// The macro answers in files beside a job's payload, each the payload's path with another
// extension: the temporary PDF, the job's own lines, the one-word result (written aside first and
// renamed) and the fonts the document names, one a line.

// The files beside a job's payload (or its temporary PDF: they share the stem).
enum class MacroFile { pdf, log, result, result_partial, fonts };

// `payload`'s path with the extension of `file` in place of its own.
[[nodiscard]] std::filesystem::path macro_file(const std::filesystem::path& payload,
                                               MacroFile file);

// The temporary PDF a payload names: the payload's path with the extension ".pdf".
[[nodiscard]] std::filesystem::path temporary_pdf_path(const std::filesystem::path& payload_path);

// The words of a result file: the job's PDF was written, or the cause it was not.
inline constexpr const char* kResultExported = "exported";
inline constexpr const char* kResultPassword = "password";
inline constexpr const char* kResultWrongPassword = "wrong-password";  // none of those given
inline constexpr const char* kResultUnreadable = "unreadable";
inline constexpr const char* kResultPlainText = "plain-text";
inline constexpr const char* kResultNoPages = "no-pages";
inline constexpr const char* kResultNoSpace = "no-space";  // the PDF could not be written
// The page setup asked for does not apply to the kind of document (a presentation; fitting to
// pages on anything but a spreadsheet).
inline constexpr const char* kResultNoPageSetup = "no-page-setup";
inline constexpr const char* kResultExportFailed = "export-failed";
// Every word the macro may leave, "exported" first.
inline constexpr const char* kResultWords[] = {
    kResultExported, kResultPassword, kResultWrongPassword, kResultUnreadable,  kResultPlainText,
    kResultNoPages,  kResultNoSpace,  kResultNoPageSetup,   kResultExportFailed};

// One document's job as its payload gives it to the macro.
struct MacroJob {
    std::string input_doc;
    std::string output_pdf;
    bool trace_enabled = false;
    std::string password_file;  // the passwords' carrier; no member when empty
    bool pdf_variant = true;
    bool optimize_for_print = false;
    bool use_bookmarks = false;
    std::string page_range;
    bool use_pagedef_for_ODS = true;
    std::string pdf_level;  // the newer levels' word; no member when empty
    // What the macro sets the document's properties to before the export ("title", "author",
    // "subject", "keywords"), which the export then writes into Info and XMP; no member when
    // empty.
    std::map<std::string, std::string> document_properties;
    std::vector<std::string> custom_params;
    // The settings table's rows that keep their values in DocumentSettings::values: each goes
    // into export_filter as its row's effect says, a FilterData property into its member
    // filter_data, a macro step's value into that step's member.
    std::map<SettingId, SettingValue> values;
};

// The job for `input_doc` under `options`, its output the temporary PDF of `payload_path`; the
// trace flag is this process's.
[[nodiscard]] MacroJob macro_job(const DocumentSettings& options,
                                 const std::filesystem::path& payload_path,
                                 const std::string& input_doc);

// Adds the members of `values` to a payload's export_filter `filter`, each as its row in `rows`
// says, in the rows' order: a FilterData property by its name into the member filter_data, a
// macro step's value into the step's member (under the row's key, or as the member itself). A
// row without a value adds nothing, so that a job with no such value has the payload it always
// had.
void add_setting_members(const std::map<SettingId, SettingValue>& values, Json& filter,
                         const std::vector<SettingRow>& rows = setting_table());

// The payload's text for `job`, as the macro reads it (names as their bytes,
// JsonBytes::recoverable).
[[nodiscard]] std::string payload_text(const MacroJob& job);

// Writes the JSON job for the conversion macro into `payload_path`, naming temporary_pdf_path's
// PDF as its output. False (after printing a line) when the file cannot be opened; later write
// errors are not detected.
bool write_payload(const DocumentSettings& options, const std::filesystem::path& payload_path,
                   const std::string& input_doc);

// Writes the payload of a list of jobs, given by their payload files, into `path`.
void write_job_list(const std::filesystem::path& path,
                    const std::vector<std::filesystem::path>& payloads);

// Writes the payload naming the FIFO `source` the jobs' payload files come through into `path`.
void write_job_source(const std::filesystem::path& path, const std::filesystem::path& source);

// `text` as a JSON string literal as the payload carries it, quotes included: bytes from 0x80 up
// that are valid UTF-8 pass unchanged (JsonBytes::recoverable).
[[nodiscard]] std::string json_string(const std::string& text);

}  // namespace pravel
