#include "server/metrics_page.h"

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace pravel::test {

double MetricsPage::value(const std::string& series) const {
    const auto found = samples.find(series);
    return found == samples.end() ? -1 : found->second;
}

MetricsPage read_metrics_page(const std::string& page) {
    MetricsPage read;
    static const std::regex sample(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*")(,[a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*")*\})? (-?[0-9.e+]+|\+Inf|NaN)$)");
    static const std::regex comment(R"(^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$)");
    std::set<std::string> helped;
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, comment)) {
            const std::string name = match[2];
            if (match[1] == "HELP") {
                if (!helped.insert(name).second) read.faults.push_back("two HELP lines: " + name);
                continue;
            }
            const std::string type = match[3];
            if (type != "counter" && type != "gauge" && type != "histogram") {
                read.faults.push_back("type of " + name + ": " + type);
            }
            if (!helped.count(name)) read.faults.push_back("TYPE before HELP: " + name);
            if (!read.types.emplace(name, type).second) {
                read.faults.push_back("two TYPE lines: " + name);
            }
            if (name.rfind("pravel_", 0) != 0) read.faults.push_back("no program prefix: " + name);
            const bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
            if (total != (type == "counter")) read.faults.push_back("_total and counter: " + name);
            continue;
        }
        if (!std::regex_match(line, match, sample)) {
            read.faults.push_back("not a sample line: " + line);
            continue;
        }
        std::string family = match[1];
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string end(suffix);
            if (!read.types.count(family) && family.size() > end.size() &&
                family.compare(family.size() - end.size(), end.size(), end) == 0) {
                family.erase(family.size() - end.size());
            }
        }
        if (!read.types.count(family)) read.faults.push_back("sample before its TYPE: " + line);
        const std::string series = line.substr(0, line.rfind(' '));
        const std::string number = match[5];
        const double value = number == "+Inf" ? 1e308 : std::strtod(number.c_str(), nullptr);
        if (!read.samples.emplace(series, value).second) {
            read.faults.push_back("two samples of " + series);
        }
    }
    return read;
}

}  // namespace pravel::test
