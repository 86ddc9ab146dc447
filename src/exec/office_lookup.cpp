/*
 * Finds the path of the office program by probing the file system, without starting anything. The
 * short overload copies the process environment and the built-in locations into the longer one,
 * which does the whole search from its arguments. That one tries the fixed paths, then splits the
 * PATH value into directories and tests one file name in each. The first hit ends the search, so
 * order decides between several installations.
 */
#include "exec/office_lookup.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "trace/trace.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr const char* kOfficeName = "soffice";

std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The value of the first entry named PATH in any letter case, if there is one.
std::optional<std::string> path_variable(const std::vector<std::string>& environment) {
    for (const std::string& entry : environment) {
        const auto equals = entry.find('=');
        // An entry without '=' is compared whole, since substr clamps npos. The first match wins
        // even when its value is empty, so a later "Path=/x" is never looked at.
        if (ascii_upper(entry.substr(0, equals)) != "PATH") continue;
        return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    }
    return std::nullopt;
}

// Every field counts, the empty ones too: "" gives one field, "/a::/b" three.
std::vector<std::string> split_path_list(const std::string& value) {
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    for (;;) {
        const auto colon = value.find(':', begin);
        // For "/a::/b" begin goes 0, 3, 4 and yields "/a", "" and "/b"; in the last round colon is
        // npos and substr stops at the end.
        fields.push_back(value.substr(begin, colon - begin));
        if (colon == std::string::npos) return fields;
        begin = colon + 1;
    }
}

bool is_executable_file(const std::string& candidate) {
    std::error_code ec;
    const fs::file_status status = fs::status(candidate, ec);
    // Directories usually pass the X_OK test too, hence the regular-file check. status follows
    // symbolic links, so a link to an executable counts.
    return !ec && fs::is_regular_file(status) && ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

const std::vector<std::string>& default_office_candidates() {
    static const std::vector<std::string> candidates{
        "/Applications/LibreOffice.app/Contents/MacOS/soffice",
        "/Applications/OpenOffice.app/Contents/MacOS/soffice",
        "/Applications/OpenOffice.org.app/Contents/MacOS/soffice",
    };
    return candidates;
}

std::string find_office_executable(NotFoundLine not_found) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return find_office_executable(default_office_candidates(), environment, not_found);
}

std::string find_office_executable(const std::vector<std::string>& candidates,
                                   const std::vector<std::string>& environment,
                                   NotFoundLine not_found) {
    for (const std::string& candidate : candidates) {
        // Throwing form: a candidate that cannot be examined must not be passed over silently.
        if (fs::exists(fs::path(candidate))) return candidate;
    }

    if (const auto path_list = path_variable(environment)) {
        for (const std::string& directory : split_path_list(*path_list)) {
            // An empty field stays without a slash: "" gives "soffice", relative to the working
            // directory, not "/soffice". "/usr/bin" gives "/usr/bin/soffice".
            const bool needs_separator = !directory.empty() && directory.back() != '/';
            const std::string candidate = directory + (needs_separator ? "/" : "") + kOfficeName;
            if (is_executable_file(candidate)) return candidate;
        }
    }

    // Told when it is known, before any line of the documents that then find no office.
    if (not_found == NotFoundLine::print) write_diagnostic_text(office_not_found().lines);
    return {};
}

// Only builds the value; the search above prints its lines itself.
Failure office_not_found() {
    return failure_of(kExitNoOffice, "no-office", kExecTag,
                      std::string("executable '") + kOfficeName + "' not found in PATH");
}

}  // namespace pravel
