/*
 * Loads the report of an earlier run, one JSON entry per line, and finds in it the conversions
 * that need not be repeated. The constructor checks the whole file first: one bad line throws, so
 * no object ever stands on part of a report. It keeps the converted entries whose options equal
 * the run's, and take_unchanged searches these in report order. Each entry is given out at most
 * once, so the answers depend on the calls before.
 */
#include "run/earlier_report.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "common/file_io.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "run/report_entry.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

[[noreturn]] void refuse(const std::string& text) {
    throw PravelException(std::string(kConvertTag) + text, kExitCommandLine);
}

// A member's value as text: a string as it is, a number, true, false or null as written, so that
// a schema of 1 or "1" both count. Empty for a member that is not there or holds more.
std::string member_text(const Json& entry, const char* name) {
    const auto found = entry.find(name);
    if (found == entry.end() || found->is_structured()) return {};
    if (found->is_string()) return found->get<std::string>();
    return found->dump();
}

// True for an empty line too, and for a lone "\r", which std::getline leaves behind from a "\r\n"
// ending.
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
    // refuse() does not return, so a file that is not regular here has an error from its opening;
    // otherwise the reading failed and errno tells why.
    if (!opened.regular || !read_rest(opened.fd.get(), text)) {
        refuse("the report '" + file.string() + "' given to --resume cannot be read: " +
               std::strerror(opened.regular ? errno : opened.error));
    }
    return text;
}

}  // namespace

EarlierReport::EarlierReport(const fs::path& file, const std::string& options) {
    std::istringstream in(report_text(file));
    const Json settings = json_parsed(options).value_or(Json());
    const std::string schema = std::to_string(kReportSchema);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        // Blank lines count as well, so the number told is the line's place in the file.
        ++number;
        if (is_blank(line)) continue;
        const std::string where =
            "line " + std::to_string(number) + " of '" + file.string() + "' (--resume)";
        const std::optional<Json> parsed = json_parsed(line);
        if (!parsed) {
            refuse(where + " is not JSON: the file is damaged or no report; nothing converted");
        }
        // Valid JSON that is no object, such as 5 or [1], becomes an empty object and is refused
        // below for its missing schema.
        const Json entry = parsed->is_object() ? *parsed : Json::object();
        if (member_text(entry, "schema") != schema) {
            refuse(where + " is no entry of a Pravel report of schema " + schema +
                   "; nothing converted");
        }
        // Checked before the outcome is looked at: a failed document's damaged entry also ends the
        // run, and at("options") below finds its member.
        for (const char* member : kRequired) {
            if (!entry.contains(member)) {
                refuse(where + " lacks \"" + member + "\": the file is damaged; nothing converted");
            }
        }
        if (member_text(entry, "outcome") != "converted") continue;
        // Compared as parsed values, so spacing in the text makes no difference.
        if (entry.at("options") != settings) continue;
        Entry kept;
        // std::getline dropped the newline; it is put back even where the last line had none.
        kept.conversion.line = line + "\n";
        // Not among the required members, so this may stay empty.
        kept.conversion.output = member_text(entry, "output");
        kept.conversion.output_path = member_text(entry, "output_path");
        kept.input_path = member_text(entry, "input_path");
        kept.input_sha256 = member_text(entry, "input_sha256");
        kept.output_sha256 = member_text(entry, "output_sha256");
        m_entries.push_back(std::move(kept));
    }
}

std::optional<RecordedConversion> EarlierReport::take_unchanged(const std::string& input_path,
                                                                const std::string& input_sha256) {
    for (Entry& entry : m_entries) {
        if (entry.taken || entry.input_path != input_path || entry.input_sha256 != input_sha256) {
            continue;
        }
        // The PDF is hashed at the time of the call; if it is gone or changed, a later entry for
        // the same input may still match.
        const std::optional<FileDigest> output = file_digest(entry.conversion.output_path);
        if (!output || output->sha256 != entry.output_sha256) continue;
        entry.taken = true;
        return entry.conversion;
    }
    return std::nullopt;
}

}  // namespace pravel
