#include "document/payload.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/option_values.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

const char* json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string json_string(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            result += "\\\\";
        } else if (c == '"') {
            result += "\\\"";
        } else if (byte < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            result += escape;
        } else {
            result += c;
        }
    }
    result += '"';
    return result;
}

fs::path temporary_pdf_path(const fs::path& payload_path) {
    return fs::path(payload_path).replace_extension(".pdf");
}

bool write_payload(const ConversionOptions& options, const fs::path& payload_path,
                   const std::string& input_doc) {
    std::ofstream out(payload_path, std::ios::out | std::ios::trunc);
    if (!out) {
        std::cerr << kCommonTag << "failed to open " << payload_path << " for writing" << std::endl;
        return false;
    }
    if (is_trace_enabled()) {
        std::cerr << kCommonTag << "opened " << payload_path << " for writing" << std::endl;
    }
    const std::string output_pdf = temporary_pdf_path(payload_path).string();
    if (is_trace_enabled()) {
        std::cerr << kCommonTag << "using temporary outputPdf = " << output_pdf << std::endl;
    }

    const std::string in1 = "    ";
    const std::string in2 = in1 + in1;
    out << "{" << std::endl;
    out << in1 << "\"input_doc\": " << json_string(input_doc) << "," << std::endl;
    out << in1 << "\"output_pdf\": " << json_string(output_pdf) << "," << std::endl;
    out << in1 << "\"trace_enabled\": " << json_bool(is_trace_enabled()) << "," << std::endl;
    // The passwords themselves stay in their carrier, which only its owner may read: a payload
    // may be left behind by a killed run, and the trace shows it whole.
    if (!options.password_carrier.empty()) {
        out << in1 << "\"password_file\": " << json_string(options.password_carrier) << ","
            << std::endl;
    }
    out << in1 << "\"export_filter\": {" << std::endl;
    out << in2 << "\"pdf_variant\": " << json_bool(options.pdf_variant) << "," << std::endl;
    out << in2 << "\"optimize_for_print\": " << json_bool(options.optimize_for_print) << ","
        << std::endl;
    out << in2 << "\"use_bookmarks\": " << json_bool(options.use_bookmarks) << "," << std::endl;
    out << in2 << "\"page_range\": " << json_string(options.page_range) << "," << std::endl;
    out << in2 << "\"use_pagedef_for_ODS\": " << json_bool(options.use_pagedef_for_ODS) << ","
        << std::endl;
    // Only the newer levels add a member, so that the payload of PDF/A-1 and plain PDF stays
    // as it always was; it goes before the closing dummy, which must stay last.
    if (options.pdf_level != PdfLevel::none) {
        out << in2 << "\"pdf_level\": "
            << json_string(
                   // The macro maps the -f values that choose a level to export settings.
                   options.pdf_level == PdfLevel::none ? std::string() : level_word(options))
            << "," << std::endl;
    }
    out << in2 << "\"unused_dummy\": true" << std::endl;
    out << in1 << "}," << std::endl;
    out << in1 << "\"custom_params\": [" << std::endl;
    for (const auto& param : options.custom_params) {
        out << in2 << json_string(param) << "," << std::endl;
    }
    out << in2 << "\"unused_dummy\"" << std::endl;
    out << in1 << "]" << std::endl;
    out << "}" << std::endl;
    return true;
}

}  // namespace pravel
