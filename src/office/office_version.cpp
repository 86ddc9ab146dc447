/*
 * Finds what an office calls itself by reading text files around its launcher. The launcher's real
 * path gives the program directory and the installation root above it; candidate files under these
 * are tried in turn, and the first usable answer wins. The helpers scan the text without parsing
 * it and report a missing value as an empty string, which sends the search on to the next
 * candidate.
 */
#include "office/office_version.h"

#include <system_error>

#include "common/file_io.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// The value of the configuration property `name` in an .xcd file:
// <prop oor:name="NAME"><value>VALUE</value>; empty when absent.
std::string xcd_value(const std::string& xcd, const std::string& name) {
    // The closing quote and ">" are part of the key, so a longer property name does not match, nor
    // does an element with further attributes.
    const std::string key = "<prop oor:name=\"" + name + "\">";
    std::size_t at = xcd.find(key);
    if (at == std::string::npos) return "";
    at = xcd.find_first_not_of(" \t\r\n", at + key.size());
    const std::string open = "<value>";
    if (at == std::string::npos || xcd.compare(at, open.size(), open) != 0) return "";
    at += open.size();
    const std::size_t end = xcd.find('<', at);
    return end == std::string::npos ? "" : xcd.substr(at, end - at);
}

// The value of `key` in an ini-style rc file; empty when absent.
std::string rc_value(const std::string& rc, const std::string& key) {
    std::size_t line = 0;
    while (line < rc.size()) {
        std::size_t end = rc.find('\n', line);
        if (end == std::string::npos) end = rc.size();
        // Comparing at the line's start with "=" included keeps a key from matching inside a
        // longer one.
        if (rc.compare(line, key.size() + 1, key + "=") == 0) {
            std::string value = rc.substr(line + key.size() + 1, end - line - key.size() - 1);
            if (!value.empty() && value.back() == '\r') value.pop_back();
            return value;
        }
        line = end + 1;
    }
    return "";
}

}  // namespace

std::string office_version(const fs::path& soffice) {
    std::error_code error;
    // If /usr/bin/soffice links to /opt/office/program/soffice, this is /opt/office/program and
    // the root below is /opt/office.
    const fs::path program = fs::canonical(soffice, error).parent_path();
    if (error) return "";
    const fs::path root = program.parent_path();
    for (const fs::path& xcd :
         {root / "share" / "registry" / "main.xcd", root / "Resources" / "registry" / "main.xcd"}) {
        const std::optional<std::string> text = read_whole_file(xcd);
        if (!text) continue;
        const std::string name = xcd_value(*text, "ooName");
        const std::string version = xcd_value(*text, "ooSetupVersionAboutBox");
        if (!name.empty() && !version.empty()) return name + " " + version;
    }
    for (const fs::path& rc : {program / "bootstraprc", root / "Resources" / "bootstraprc"}) {
        const std::optional<std::string> text = read_whole_file(rc);
        if (!text) continue;
        const std::string key = rc_value(*text, "ProductKey");
        if (!key.empty()) return key;
    }
    return "";
}

}  // namespace pravel
