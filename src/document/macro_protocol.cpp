#include "document/macro_protocol.h"

#include <fstream>
#include <sstream>

#include "common/interrupt_removal.h"
#include "settings/setting_table.h"
#include "settings/setting_values.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

const char* extension(MacroFile file) {
    switch (file) {
        case MacroFile::pdf:
            return ".pdf";
        case MacroFile::log:
            return ".log";
        case MacroFile::result:
            return ".result";
        case MacroFile::result_partial:
            return ".result.partial";
        case MacroFile::fonts:
            return ".fonts";
    }
    return "";
}

// The payload's text, indented as it always was: the trace shows it whole.
void write_text(const fs::path& path, const Json& payload) {
    // A signal's clean-up that removes the folder meanwhile must not find it emptied but for
    // this file, made after it had listed the rest.
    const CreationBeforeRemoval creation;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    out << json_text(payload, JsonLayout::indented, JsonBytes::recoverable);
}

Json json_value(const SettingValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag;
    if (const long* number = std::get_if<long>(&value)) return *number;
    return std::get<std::string>(value);
}

}  // namespace

void add_setting_members(const std::map<SettingId, SettingValue>& values, Json& filter,
                         const std::vector<SettingRow>& rows) {
    for (const SettingRow& row : rows) {
        const auto value = values.find(row.id);
        if (value == values.end()) continue;
        const std::string name(row.effect.name);
        switch (row.effect.kind) {
            case EffectKind::filter_data:
                filter["filter_data"][name] = json_value(value->second);
                break;
            case EffectKind::macro_step:
                if (row.effect.key.empty()) {
                    filter[name] = json_value(value->second);
                } else {
                    filter[name][std::string(row.effect.key)] = json_value(value->second);
                }
                break;
            case EffectKind::payload_member:
            case EffectKind::after_export:
                break;
        }
    }
}

fs::path macro_file(const fs::path& payload, MacroFile file) {
    return fs::path(payload).replace_extension(extension(file));
}

fs::path temporary_pdf_path(const fs::path& payload_path) {
    return macro_file(payload_path, MacroFile::pdf);
}

std::string json_string(const std::string& text) {
    return json_quoted(text, JsonBytes::recoverable);
}

MacroJob macro_job(const DocumentSettings& options, const fs::path& payload_path,
                   const std::string& input_doc) {
    MacroJob job;
    job.input_doc = input_doc;
    job.output_pdf = temporary_pdf_path(payload_path).string();
    job.trace_enabled = is_trace_enabled();
    // The passwords themselves stay in their carrier, which only its owner may read: a payload
    // may be left behind by a killed run, and the trace shows it whole.
    job.password_file = options.password_carrier;
    job.pdf_variant = options.pdf_variant;
    job.optimize_for_print = options.optimize_for_print;
    job.use_bookmarks = options.use_bookmarks;
    job.page_range = options.page_range;
    job.use_pagedef_for_ODS = options.use_pagedef_for_ODS;
    // The macro maps the -f values that choose a level to export settings.
    if (options.pdf_level != PdfLevel::none) job.pdf_level = level_word(options);
    job.custom_params = options.custom_params;
    job.values = options.values;
    return job;
}

std::string payload_text(const MacroJob& job) {
    Json payload;
    payload["input_doc"] = job.input_doc;
    payload["output_pdf"] = job.output_pdf;
    payload["trace_enabled"] = job.trace_enabled;
    if (!job.password_file.empty()) payload["password_file"] = job.password_file;
    Json& filter = payload["export_filter"];
    filter["pdf_variant"] = job.pdf_variant;
    filter["optimize_for_print"] = job.optimize_for_print;
    filter["use_bookmarks"] = job.use_bookmarks;
    filter["page_range"] = job.page_range;
    filter["use_pagedef_for_ODS"] = job.use_pagedef_for_ODS;
    // Only the newer levels and the settings asked for add a member, so that the payload of
    // PDF/A-1 and plain PDF stays as it always was; they go before the closing dummy, which
    // must stay last.
    if (!job.pdf_level.empty()) filter["pdf_level"] = job.pdf_level;
    if (!job.document_properties.empty()) filter["document_properties"] = job.document_properties;
    add_setting_members(job.values, filter);
    filter["unused_dummy"] = true;
    Json& params = payload["custom_params"];
    for (const std::string& param : job.custom_params) params.push_back(param);
    params.push_back("unused_dummy");
    return json_text(payload, JsonLayout::indented, JsonBytes::recoverable);
}

bool write_payload(const DocumentSettings& options, const fs::path& payload_path,
                   const std::string& input_doc) {
    const MacroJob job = macro_job(options, payload_path, input_doc);
    const std::string text = payload_text(job);
    // Made whole before a signal's clean-up removes the sandbox, or not at all (write_text).
    const CreationBeforeRemoval creation;
    std::ofstream out(payload_path, std::ios::out | std::ios::trunc);
    if (!out) {
        // Told as it happens, trace or not: the run goes on and the office's failure follows.
        std::ostringstream line;
        line << kCommonTag << "failed to open " << payload_path << " for writing";
        write_diagnostic_line(line.str());
        return false;
    }
    trace_line(kCommonTag, "opened ", payload_path, " for writing");
    trace_line(kCommonTag, "using temporary outputPdf = ", job.output_pdf);
    out << text;
    return true;
}

void write_job_list(const fs::path& path, const std::vector<fs::path>& payloads) {
    Json list;
    Json& jobs = list["jobs"] = Json::array();
    for (const fs::path& payload : payloads) jobs.push_back(payload.string());
    write_text(path, list);
}

void write_job_source(const fs::path& path, const fs::path& source) {
    Json payload;
    payload["job_source"] = source.string();
    write_text(path, payload);
}

}  // namespace pravel
