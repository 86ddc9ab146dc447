#include "document/table_limits.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "document/package_check.h"
#include "trace/trace.h"

namespace pravel {

namespace {

constexpr std::size_t kSeparatorSampleLines = 10;  // as many as the macro looks at
constexpr const char* kCsvImportKey = "CSV_IMPORT=";

bool is_csv(const std::string& input) {
    return input.size() > 4 && strcasecmp(input.c_str() + input.size() - 4, ".csv") == 0;
}

// Tells, a piece at a time, whether text starts with a UTF-8 byte-order mark, or is valid UTF-8
// and not all ASCII: the macro then reads it as UTF-8 with a separator of its choice.
class Utf8Scan {
  public:
    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size && m_valid; ++i) take(static_cast<unsigned char>(data[i]));
    }
    [[nodiscard]] bool result() const {
        return m_bom || (m_valid && m_pending == 0 && m_non_ascii);
    }

  private:
    void take(unsigned char byte) {
        if (m_seen < 3) {
            static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
            m_bom_prefix = m_bom_prefix && byte == bom[m_seen];
            if (++m_seen == 3 && m_bom_prefix) m_bom = true;
        }
        if (m_pending > 0) {
            m_valid = (byte & 0xC0) == 0x80;
            --m_pending;
            return;
        }
        if (byte < 0x80) return;
        m_non_ascii = true;
        if (byte >= 0xC2 && byte <= 0xDF) {
            m_pending = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            m_pending = 2;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            m_pending = 3;
        } else {
            m_valid = false;
        }
    }

    int m_pending = 0;
    int m_seen = 0;
    bool m_bom_prefix = true;
    bool m_bom = false;
    bool m_valid = true;
    bool m_non_ascii = false;
};

bool is_utf8_text(const std::string& text) {
    Utf8Scan scan;
    scan.feed(text.data(), text.size());
    return scan.result();
}

// Counts records and fields a piece at a time, as the office's CSV import splits them.
class CsvCounter {
  public:
    explicit CsvCounter(char separator) : m_separator(separator) {}

    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) take(data[i]);
    }

    [[nodiscard]] CsvExtent finish() const {
        CsvExtent extent = m_extent;
        if (m_open_record) {
            ++extent.rows;
            extent.columns = std::max(extent.columns, m_fields);
        }
        return extent;
    }

  private:
    void take(char c) {
        const bool after_cr = m_after_cr;
        m_after_cr = false;
        if (c == '"') m_quoted = !m_quoted;
        if (m_quoted) {
            m_open_record = true;
            return;
        }
        if (c == '\n' && after_cr) return;  // the second half of a CRLF
        if (c == '\r' || c == '\n') {
            m_after_cr = c == '\r';
            ++m_extent.rows;
            m_extent.columns = std::max(m_extent.columns, m_fields);
            m_fields = 1;
            m_open_record = false;
            return;
        }
        m_open_record = true;
        if (c == m_separator) ++m_fields;
    }

    char m_separator;
    CsvExtent m_extent;
    long m_fields = 1;
    bool m_quoted = false;
    bool m_open_record = false;
    bool m_after_cr = false;
};

// The first lines of the file, as many as the macro looks at to choose a separator.
std::string separator_sample(std::istream& in) {
    std::string sample;
    std::size_t lines = 0;
    std::string line;
    while (lines < kSeparatorSampleLines && std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r\f\v") != std::string::npos) ++lines;
        sample += line + "\n";
    }
    return sample;
}

// The separator given by a CSV_IMPORT= custom parameter, 0 for none.
char given_separator(const std::vector<std::string>& custom_params) {
    const std::size_t key_length = std::char_traits<char>::length(kCsvImportKey);
    for (const std::string& param : custom_params) {
        if (strncasecmp(param.c_str(), kCsvImportKey, key_length) != 0) continue;
        // The first token of the office's CSV filter options is the separator's character code.
        try {
            const int code = std::stoi(param.substr(key_length));
            if (code > 0 && code < 128) return static_cast<char>(code);
        } catch (const std::exception&) {
        }
    }
    return 0;
}

// The macro's rule: the candidate found most often on every one of the first non-blank lines
// (outside quotes, ties going to the earlier candidate); a comma when none is.
constexpr std::array<char, 3> kCandidates = {',', ';', '\t'};

// How often each candidate occurs outside quotes on each of the first non-blank lines.
std::vector<std::array<long, 3>> separator_counts(const std::string& text) {
    const auto& candidates = kCandidates;
    std::vector<std::array<long, 3>> counts;
    std::size_t at = 0;
    while (at < text.size() && counts.size() < kSeparatorSampleLines) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.find_first_not_of(" \t\f\v") == std::string::npos) continue;
        std::array<long, 3> line_counts{};
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') quoted = !quoted;
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                if (!quoted && c == candidates[k]) ++line_counts[k];
            }
        }
        counts.push_back(line_counts);
    }
    return counts;
}

char detected_separator(const std::string& text) {
    const auto& candidates = kCandidates;
    const std::vector<std::array<long, 3>> counts = separator_counts(text);
    char best = ',';
    std::pair<long, long> best_score{0, 0};
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        long least = counts.empty() ? 0 : counts.front()[k];
        long sum = 0;
        for (const auto& line_counts : counts) {
            least = std::min(least, line_counts[k]);
            sum += line_counts[k];
        }
        if (std::pair<long, long>{least, sum} > best_score) {
            best = candidates[k];
            best_score = {least, sum};
        }
    }
    return best;
}

std::string grouped(long number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

}  // namespace

CsvExtent csv_extent(const std::string& text, char separator) {
    CsvCounter counter(separator);
    counter.feed(text.data(), text.size());
    return counter.finish();
}

bool is_delimited_text(const std::string& sample) {
    for (const char c : sample) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') || byte == 0x7f) {
            return false;
        }
    }
    // Markup (HTML, XML) and RTF are read by their own filters, whatever commas their lines hold.
    const std::size_t first = sample.find_first_not_of(" \t\r\n\f\xEF\xBB\xBF");
    if (first == std::string::npos || sample[first] == '<' || sample[first] == '{') return false;
    const std::vector<std::array<long, 3>> counts = separator_counts(sample);
    if (counts.size() < 2) return false;
    for (std::size_t k = 0; k < kCandidates.size(); ++k) {
        const long each = counts.front()[k];
        const bool same =
            std::all_of(counts.begin(), counts.end(),
                        [&](const std::array<long, 3>& line) { return line[k] == each; });
        if (each > 0 && same) return true;
    }
    return false;
}

char csv_separator(const std::string& text, const std::vector<std::string>& custom_params) {
    if (const char given = given_separator(custom_params)) return given;
    return is_utf8_text(text) ? detected_separator(text) : ',';
}

std::string table_refusal(const std::string& input, const std::vector<std::string>& custom_params) {
    if (!is_csv(input) && content_extension(input) != ".csv") return {};
    std::ifstream in(input, std::ios::binary);
    if (!in) return {};  // the office reports what it cannot read
    // Read in pieces, twice at most: a CSV can be far larger than the memory it would need whole.
    std::vector<char> buffer(1 << 20);
    char separator = given_separator(custom_params);
    if (separator == 0) {
        Utf8Scan scan;
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0) {
            scan.feed(buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
        in.clear();
        in.seekg(0);
        separator = scan.result() ? detected_separator(separator_sample(in)) : ',';
        in.clear();
        in.seekg(0);
    }
    CsvCounter counter(separator);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        counter.feed(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    const CsvExtent extent = counter.finish();
    const char* what = nullptr;
    long limit = 0;
    if (extent.rows > kOfficeRowLimit) {
        what = "rows";
        limit = kOfficeRowLimit;
    } else if (extent.columns > kOfficeColumnLimit) {
        what = "columns";
        limit = kOfficeColumnLimit;
    } else {
        return {};
    }
    return std::string(kConvertTag) + "'" + input + "' has more than " + grouped(limit) + " " +
           what + ", which the office cannot hold: " + what + " after that would be missing\n";
}

}  // namespace pravel
