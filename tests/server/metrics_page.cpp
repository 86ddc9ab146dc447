/*
 * Reads a metrics page line by line into samples and types, and collects departures from the
 * format in faults instead of stopping at the first. Comment lines fill the set of helped names
 * and the map of types; sample lines are split by read_sample and then matched to a family already
 * in types. The order of the lines therefore matters: HELP before TYPE, and TYPE before the
 * samples.
 */
#include "server/metrics_page.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace pravel::test {

double MetricsPage::value(const std::string& series) const {
    // The key is the series text byte for byte, so labels must be given in the page's order.
    const auto found = samples.find(series);
    return found == samples.end() ? -1 : found->second;
}

namespace {

bool is_name_character(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return letter || (!first && c >= '0' && c <= '9');
}

// The length of the metric or label name at the start of `text`; 0 when none is there.
std::size_t name_length(const std::string& text, std::size_t from = 0) {
    // Starting at from lets read_sample measure label names in the middle of a line. A digit is
    // refused only in the first place, so "9a" gives 0 and "a9" gives 2.
    std::size_t at = from;
    while (at < text.size() && is_name_character(text[at], at == from)) ++at;
    return at - from;
}

// `name{label="value",...} number`: the name, and the series (all but the number); false when
// the line is not one.
bool read_sample(const std::string& line, std::string& name, std::string& series,
                 std::string& number) {
    const std::size_t length = name_length(line);
    if (length == 0) return false;
    name = line.substr(0, length);
    std::size_t at = length;
    if (at < line.size() && line[at] == '{') {
        ++at;
        // Each turn takes one label="value" pair; a comma leads to the next and a brace ends the
        // set. Empty braces and a comma before the closing brace fail, because a label name must
        // follow.
        for (;;) {
            const std::size_t label = name_length(line, at);
            if (label == 0) return false;
            at += label;
            // At the end of the line compare sees fewer than two characters and reports a
            // difference; at never exceeds line.size(), so it cannot throw.
            if (line.compare(at, 2, "=\"") != 0) return false;
            at += 2;
            while (at < line.size() && line[at] != '"') {
                // Escapes are not accepted in label values, so the next quote is always the
                // closing one.
                if (line[at] == '\\' || line[at] == '\n') return false;
                ++at;
            }
            if (at >= line.size()) return false;
            ++at;
            if (at < line.size() && line[at] == ',') {
                ++at;
                continue;
            }
            if (at < line.size() && line[at] == '}') {
                ++at;
                break;
            }
            return false;
        }
    }
    if (at >= line.size() || line[at] != ' ') return false;
    series = line.substr(0, at);
    number = line.substr(at + 1);
    if (number == "+Inf" || number == "NaN") return true;
    // strtod stops at the first character it cannot use, so "5x", or "5 17" with a timestamp,
    // leaves end short of the terminator.
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    return !number.empty() && *end == '\0';
}

}  // namespace

MetricsPage read_metrics_page(const std::string& page) {
    MetricsPage read;
    std::set<std::string> helped;
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            // Index 2 is the H or T after "# "; both prefixes are 7 characters long, which is what
            // substr(7) removes.
            const bool help = line[2] == 'H';
            const std::string rest = line.substr(7);
            const std::size_t length = name_length(rest);
            if (length == 0 || rest.size() < length + 2 || rest[length] != ' ') {
                read.faults.push_back("not a comment line: " + line);
                continue;
            }
            const std::string name = rest.substr(0, length);
            if (help) {
                if (!helped.insert(name).second) read.faults.push_back("two HELP lines: " + name);
                continue;
            }
            const std::string type = rest.substr(length + 1);
            if (type != "counter" && type != "gauge" && type != "histogram") {
                read.faults.push_back("type of " + name + ": " + type);
            }
            if (!helped.count(name)) read.faults.push_back("TYPE before HELP: " + name);
            if (!read.types.emplace(name, type).second) {
                read.faults.push_back("two TYPE lines: " + name);
            }
            if (name.rfind("pravel_", 0) != 0) read.faults.push_back("no program prefix: " + name);
            const bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
            // Both directions are faults: a counter without _total, and another type with it.
            if (total != (type == "counter")) read.faults.push_back("_total and counter: " + name);
            continue;
        }
        std::string family;
        std::string series;
        std::string number;
        if (!read_sample(line, family, series, number)) {
            read.faults.push_back("not a sample line: " + line);
            continue;
        }
        // A suffix is cut only while the name has no TYPE of its own: x_seconds_bucket becomes
        // x_seconds, but a declared family ending in _count stays whole.
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string end(suffix);
            if (!read.types.count(family) && family.size() > end.size() &&
                family.compare(family.size() - end.size(), end.size(), end) == 0) {
                family.erase(family.size() - end.size());
            }
        }
        if (!read.types.count(family)) read.faults.push_back("sample before its TYPE: " + line);
        const double value = number == "+Inf" ? 1e308 : std::strtod(number.c_str(), nullptr);
        // On a duplicate emplace keeps the first value.
        if (!read.samples.emplace(series, value).second) {
            read.faults.push_back("two samples of " + series);
        }
    }
    return read;
}

}  // namespace pravel::test
