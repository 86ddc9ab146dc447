#include "client/json_fields.h"

#include <cstdint>
#include <optional>

namespace pravel {

namespace {

class Reader {
  public:
    explicit Reader(const std::string& text) : m_text(text) {}

    void skip_space() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }

    bool take(char c) {
        skip_space();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    [[nodiscard]] bool at(char c) {
        skip_space();
        return m_at < m_text.size() && m_text[m_at] == c;
    }

    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string value;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return value;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (m_at >= m_text.size()) return std::nullopt;
            const char escaped = m_text[m_at++];
            switch (escaped) {
                case '"':
                case '\\':
                case '/':
                    value += escaped;
                    break;
                case 'b':
                    value += '\b';
                    break;
                case 'f':
                    value += '\f';
                    break;
                case 'n':
                    value += '\n';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'u': {
                    std::optional<std::uint32_t> code = hex4();
                    if (!code) return std::nullopt;
                    // A surrogate pair names one character beyond the basic plane.
                    if (*code >= 0xD800 && *code <= 0xDBFF && m_text.compare(m_at, 2, "\\u") == 0) {
                        m_at += 2;
                        const std::optional<std::uint32_t> low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (*code >= 0xD800 && *code <= 0xDFFF) {
                        *code = 0xFFFD;
                    }
                    append_utf8(value, *code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Skips a number, true, false or null; false when there is none of them.
    bool skip_plain_value() {
        skip_space();
        const std::size_t begin = m_at;
        while (m_at < m_text.size() && m_text[m_at] != ',' && m_text[m_at] != '}' &&
               m_text[m_at] != ' ' && m_text[m_at] != '\n' && m_text[m_at] != '"' &&
               m_text[m_at] != '{' && m_text[m_at] != '[') {
            ++m_at;
        }
        return m_at > begin;
    }

  private:
    std::optional<std::uint32_t> hex4() {
        if (m_at + 4 > m_text.size()) return std::nullopt;
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return code;
    }

    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

}  // namespace

std::map<std::string, std::string> json_string_fields(const std::string& body) {
    std::map<std::string, std::string> fields;
    Reader reader(body);
    if (!reader.take('{')) return fields;
    while (!reader.take('}')) {
        const std::optional<std::string> name = reader.string();
        if (!name || !reader.take(':')) return fields;
        if (reader.at('"')) {
            const std::optional<std::string> value = reader.string();
            if (!value) return fields;
            fields[*name] = *value;
        } else if (!reader.skip_plain_value()) {
            return fields;
        }
        if (!reader.take(',') && !reader.at('}')) return fields;
    }
    return fields;
}

}  // namespace pravel
