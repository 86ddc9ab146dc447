#include "run/earlier_report.h"

// The JSON parser still includes Boost's old bind header; its placeholders are not used here.
#include <fcntl.h>

#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "common/file_io.h"
#include "common/sha256.h"
#include "run/report_entry.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace pravel {

namespace {

[[noreturn]] void refuse(const std::string& text) {
    throw PravelException(std::string(kConvertTag) + text, kExitCommandLine);
}

pt::ptree parsed(const std::string& json) {
    std::istringstream in(json);
    pt::ptree tree;
    pt::read_json(in, tree);
    return tree;
}

bool is_blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The members an entry of schema 1 always has, whatever its outcome.
const char* const kRequired[] = {"input",  "input_path",  "input_sha256",  "outcome",
                                 "status", "output_path", "output_sha256", "options"};

std::string report_text(const fs::path& file) {
    const RegularFile opened = open_regular_file(file, O_RDONLY);
    if (!opened.regular && opened.error == 0) {
        refuse("the report '" + file.string() + "' given to --resume is not a regular file");
    }
    std::string text;
    if (!opened.regular || !read_rest(opened.fd.get(), text)) {
        refuse("the report '" + file.string() + "' given to --resume cannot be read: " +
               std::strerror(opened.regular ? errno : opened.error));
    }
    return text;
}

}  // namespace

EarlierReport::EarlierReport(const fs::path& file, const std::string& options) {
    std::istringstream in(report_text(file));
    const pt::ptree settings = parsed(options);
    const std::string schema = std::to_string(kReportSchema);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (is_blank(line)) continue;
        const std::string where =
            "line " + std::to_string(number) + " of '" + file.string() + "' (--resume)";
        pt::ptree entry;
        try {
            entry = parsed(line);
        } catch (const pt::json_parser_error&) {
            refuse(where + " is not JSON: the file is damaged or no report; nothing converted");
        }
        if (entry.get<std::string>("schema", "") != schema) {
            refuse(where + " is no entry of a Pravel report of schema " + schema +
                   "; nothing converted");
        }
        for (const char* member : kRequired) {
            if (!entry.get_child_optional(member)) {
                refuse(where + " lacks \"" + member + "\": the file is damaged; nothing converted");
            }
        }
        if (entry.get<std::string>("outcome") != "converted") continue;
        if (entry.get_child("options") != settings) continue;
        Entry kept;
        kept.conversion.line = line + "\n";
        kept.conversion.output = entry.get<std::string>("output", "");
        kept.conversion.output_path = entry.get<std::string>("output_path");
        kept.input_path = entry.get<std::string>("input_path");
        kept.input_sha256 = entry.get<std::string>("input_sha256");
        kept.output_sha256 = entry.get<std::string>("output_sha256");
        m_entries.push_back(std::move(kept));
    }
}

std::optional<RecordedConversion> EarlierReport::take_unchanged(const std::string& input_path,
                                                                const std::string& input_sha256) {
    for (Entry& entry : m_entries) {
        if (entry.taken || entry.input_path != input_path || entry.input_sha256 != input_sha256) {
            continue;
        }
        const std::optional<FileDigest> output = file_digest(entry.conversion.output_path);
        if (!output || output->sha256 != entry.output_sha256) continue;
        entry.taken = true;
        return entry.conversion;
    }
    return std::nullopt;
}

}  // namespace pravel
