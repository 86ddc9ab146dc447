/*
 * Turns a multipart/form-data body that arrives in pieces into calls on a sink, one for each
 * part's header and then more for its content. feed() adds the new bytes to m_pending and runs the
 * current state's step again and again until one changes nothing, so progress depends only on
 * m_state and the bytes still pending. A delimiter leads either to a part's headers and content,
 * up to the next delimiter, or to the end of the body. Header blocks go through
 * parse_part_headers(), which shares its small grammar helpers with form_data_boundary().
 */
#include "server/multipart_reader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace pravel {

namespace {

constexpr std::size_t kMaxPartHeaderBytes = 8192;
// Room for transport padding after a delimiter before its line must have ended.
constexpr std::size_t kMaxDelimiterLine = 256;

bool same_word(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Spaces, controls, separators and non-ASCII bytes are out. The two bounds work whether char is
// signed or not, since a byte from 0x80 up is then either negative or above 127. The asterisk is
// allowed, so filename* reads as one name.
bool is_token_char(char c) {
    if (c <= 32 || c >= 127) return false;
    return std::string("()<>@,;:\\\"/[]?={}").find(c) == std::string::npos;
}

void skip_spaces(const std::string& text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// A quoted-string from `at` (on its opening quote). Only \" and \\ are escapes: browsers send
// Windows paths with bare backslashes, which must survive as they are.
std::optional<std::string> quoted_value(const std::string& text, std::size_t& at) {
    std::string value;
    // Starts past the opening quote and leaves at just after the closing one, where
    // parameters_of() goes on. The text "a\"b" gives a"b, while "C:\dir\a.txt" keeps both
    // backslashes.
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return value;
        }
        if (c == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) {
            value += text[++at];
            continue;
        }
        if (static_cast<unsigned char>(c) < 32 && c != '\t') return std::nullopt;
        value += c;
    }
    return std::nullopt;  // no closing quote
}

using Parameters = std::vector<std::pair<std::string, std::string>>;

// The `; name=value` list after a type, names in lower case; nothing when malformed or when a
// name comes twice.
std::optional<Parameters> parameters_of(const std::string& text, std::size_t at) {
    Parameters parameters;
    for (;;) {
        skip_spaces(text, at);
        if (at == text.size()) return parameters;
        // After a value only a ';' or the end may follow, so boundary=a b is malformed: the
        // unquoted value stops at the space and b is left over.
        if (text[at] != ';') return std::nullopt;
        ++at;
        skip_spaces(text, at);
        if (at == text.size()) return parameters;  // a trailing ';' is harmless
        std::string name;
        while (at < text.size() && is_token_char(text[at]) && text[at] != '=') {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[at++])));
        }
        skip_spaces(text, at);
        if (name.empty() || at == text.size() || text[at] != '=') return std::nullopt;
        ++at;
        skip_spaces(text, at);
        std::string value;
        if (at < text.size() && text[at] == '"') {
            std::optional<std::string> quoted = quoted_value(text, at);
            if (!quoted) return std::nullopt;
            value = std::move(*quoted);
        } else {
            while (at < text.size() && is_token_char(text[at])) value += text[at++];
            // An unquoted value must have at least one character, but a quoted one may be empty:
            // filename="" is a filename that is given and empty.
            if (value.empty()) return std::nullopt;
        }
        for (const auto& known : parameters) {
            // Refusing a repeated name means that no reader of the list has to choose between two
            // values for, say, name or boundary.
            if (known.first == name) return std::nullopt;
        }
        parameters.emplace_back(std::move(name), std::move(value));
    }
}

// The type before the parameters, and where they begin.
std::string type_of(const std::string& text, std::size_t& at) {
    at = 0;
    skip_spaces(text, at);
    const std::size_t begin = at;
    while (at < text.size() && text[at] != ';' && text[at] != ' ' && text[at] != '\t') ++at;
    // at now stands on the ';', the blank or the end that closed the type, which is where
    // parameters_of() must start.
    return text.substr(begin, at - begin);
}

const std::string* parameter(const Parameters& parameters, const char* name) {
    for (const auto& [known, value] : parameters) {
        if (known == name) return &value;
    }
    return nullptr;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An RFC 8187 value (charset'language'percent-encoded) in UTF-8; nothing for another charset,
// a bad escape or a control character.
std::optional<std::string> extended_value(const std::string& text) {
    // For UTF-8''a%20b the quotes are at 5 and 6, so decoding starts at 7 and gives "a b". The
    // language between the quotes is ignored, and later apostrophes belong to the value.
    const std::size_t first = text.find('\'');
    const std::size_t second = first == std::string::npos ? first : text.find('\'', first + 1);
    if (second == std::string::npos || !same_word(text.substr(0, first), "UTF-8")) {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t at = second + 1; at < text.size(); ++at) {
        char c = text[at];
        if (c == '%') {
            // Both digits must be there: in a value that ends in %4 the second would lie past the
            // end.
            if (at + 2 >= text.size()) return std::nullopt;
            const int high = hex_digit(text[at + 1]);
            const int low = hex_digit(text[at + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            at += 2;
        }
        // Tested after decoding, so that %00 or %0a is refused just like the bare control
        // character.
        if (static_cast<unsigned char>(c) < 32 || c == 127) return std::nullopt;
        value += c;
    }
    return value;
}

bool fill_disposition(const std::string& value, FormPart& part, std::string& why) {
    std::size_t at = 0;
    if (!same_word(type_of(value, at), "form-data")) {
        why = "a part's Content-Disposition is not form-data";
        return false;
    }
    const std::optional<Parameters> parameters = parameters_of(value, at);
    if (!parameters) {
        why = "a part's Content-Disposition is malformed";
        return false;
    }
    const std::string* name = parameter(*parameters, "name");
    if (name == nullptr || name->empty()) {
        why = "a part has no name";
        return false;
    }
    part.name = *name;
    // filename* wins over filename when both are given. If it is malformed the part is refused and
    // the plain filename is not used in its place.
    if (const std::string* extended = parameter(*parameters, "filename*")) {
        std::optional<std::string> decoded = extended_value(*extended);
        if (!decoded) {
            why = "a part's filename* is malformed";
            return false;
        }
        part.filename = std::move(*decoded);
        part.has_filename = true;
    } else if (const std::string* filename = parameter(*parameters, "filename")) {
        part.filename = *filename;
        part.has_filename = true;
    }
    return true;
}

}  // namespace

std::optional<std::string> form_data_boundary(const std::string& content_type) {
    std::size_t at = 0;
    if (!same_word(type_of(content_type, at), "multipart/form-data")) return std::nullopt;
    const std::optional<Parameters> parameters = parameters_of(content_type, at);
    if (!parameters) return std::nullopt;
    const std::string* boundary = parameter(*parameters, "boundary");
    // The order matters: back() needs a boundary that is not empty. The characters allowed below
    // include the space, so a trailing one has to be ruled out here.
    if (boundary == nullptr || boundary->empty() || boundary->size() > 70 ||
        boundary->back() == ' ') {
        return std::nullopt;
    }
    for (const char c : *boundary) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') ||
                             std::string("'()+_,-./:=? ").find(c) != std::string::npos;
        if (!allowed) return std::nullopt;
    }
    return *boundary;
}

std::optional<FormPart> parse_part_headers(const std::string& block, std::string& why) {
    FormPart part;
    bool disposition = false;
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find("\r\n", at);
        // The last line has no CRLF of its own. at then ends up past the block's size, which ends
        // the loop.
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        // The name must be one or more token characters right up to the colon. This also refuses
        // folded headers, because a continuation line starts with a blank, and any empty line.
        if (colon == 0 || colon == std::string::npos ||
            !std::all_of(line.begin(), line.begin() + static_cast<long>(colon), is_token_char)) {
            why = "a part's header line is malformed";
            return std::nullopt;
        }
        for (const char c : line) {
            // A lone CR or LF inside the line is refused here. The cast keeps bytes from 0x80 up,
            // as in a UTF-8 filename, from counting as negative and so as controls.
            if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127) {
                why = "a part's header line is malformed";
                return std::nullopt;
            }
        }
        const std::string name = line.substr(0, colon);
        std::size_t value_at = colon + 1;
        skip_spaces(line, value_at);
        std::string value = line.substr(value_at);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        if (same_word(name, "Content-Disposition")) {
            if (disposition) {
                why = "a part has two Content-Disposition headers";
                return std::nullopt;
            }
            disposition = true;
            if (!fill_disposition(value, part, why)) return std::nullopt;
        } else if (same_word(name, "Content-Type")) {
            // Headers with other names must be well formed but are otherwise ignored. A second
            // Content-Type replaces the first.
            part.content_type = value;
        }
    }
    if (!disposition) {
        why = "a part has no Content-Disposition";
        return std::nullopt;
    }
    return part;
}

// The line break before a delimiter is part of it, so it is never delivered as the end of a part's
// content.
MultipartReader::MultipartReader(std::string boundary)
    : m_delimiter("\r\n--" + std::move(boundary)),
      // The first delimiter may open the body without a line break before it.
      m_pending("\r\n") {}

MultipartReader::Outcome MultipartReader::feed(const char* data, std::size_t size,
                                               FormPartSink& sink) {
    // The first outcome other than more is final: later pieces are neither stored nor parsed.
    if (m_outcome != Outcome::more) return m_outcome;
    if (m_state == State::epilogue) return m_outcome;
    m_pending.append(data, size);
    for (;;) {
        const std::size_t before = m_pending.size();
        const State state = m_state;
        const Outcome outcome = step(sink);
        if (outcome != Outcome::more) {
            m_outcome = outcome;
            return outcome;
        }
        // A step that consumed bytes or changed state may have made the next one possible, so one
        // piece can carry several whole parts. Only a step that did neither ends the loop.
        if (m_state == state && m_pending.size() == before) return Outcome::more;  // needs bytes
    }
}

MultipartReader::Outcome MultipartReader::step(FormPartSink& sink) {
    switch (m_state) {
        case State::preamble:
            return read_preamble();
        case State::after_delimiter:
            return read_after_delimiter();
        case State::headers:
            return read_headers(sink);
        case State::content:
            return read_content(sink);
        case State::epilogue:
            m_pending.clear();
            return Outcome::done;
    }
    return Outcome::malformed;
}

MultipartReader::Outcome MultipartReader::read_preamble() {
    const std::size_t found = m_pending.find(m_delimiter);
    if (found == std::string::npos) {
        // Keeps what may be the start of a delimiter cut by the piece's end.
        if (m_pending.size() >= m_delimiter.size()) {
            // With a delimiter of 6 bytes the last 5 stay, since a sixth would have made a match
            // if it were one. The preamble therefore never piles up in memory.
            m_pending.erase(0, m_pending.size() - (m_delimiter.size() - 1));
        }
        return Outcome::more;
    }
    m_pending.erase(0, found + m_delimiter.size());
    m_state = State::after_delimiter;
    return Outcome::more;
}

MultipartReader::Outcome MultipartReader::read_after_delimiter() {
    // Two bytes decide between the closing "--" and a further part, so a single one has to wait.
    if (m_pending.size() < 2) return Outcome::more;
    if (m_pending.compare(0, 2, "--") == 0) {
        m_state = State::epilogue;
        m_pending.clear();
        return Outcome::done;
    }
    std::size_t at = 0;
    skip_spaces(m_pending, at);
    if (at + 2 > m_pending.size()) {
        // There may be just blanks, or blanks and a CR, so far. The limit stops endless padding
        // from growing m_pending.
        return m_pending.size() > kMaxDelimiterLine ? malformed("a delimiter line is too long")
                                                    : Outcome::more;
    }
    if (m_pending.compare(at, 2, "\r\n") != 0)
        return malformed("a delimiter is not followed by a line break");
    m_pending.erase(0, at + 2);
    m_state = State::headers;
    return Outcome::more;
}

MultipartReader::Outcome MultipartReader::read_headers(FormPartSink& sink) {
    std::size_t end = std::string::npos;
    std::size_t skip = 0;
    // A line break right after the delimiter line is an empty header block, which has no blank
    // line of its own to search for. parse_part_headers() then refuses it for want of a
    // Content-Disposition.
    if (m_pending.compare(0, 2, "\r\n") == 0) {
        end = 0;
        skip = 2;
    } else if ((end = m_pending.find("\r\n\r\n")) != std::string::npos) {
        skip = end + 4;
    }
    if (end == std::string::npos || end > kMaxPartHeaderBytes) {
        // A block of exactly 8192 bytes ends with its CRLF CRLF at 8196, so only more pending
        // bytes than that prove it too long while no end is in sight.
        if (m_pending.size() > kMaxPartHeaderBytes + 4 || end != std::string::npos) {
            return malformed("a part's headers are too long");
        }
        return Outcome::more;
    }
    std::string why;
    const std::optional<FormPart> part = parse_part_headers(m_pending.substr(0, end), why);
    if (!part) return malformed(why);
    m_pending.erase(0, skip);
    m_state = State::content;
    return sink.begin_part(*part) ? Outcome::more : Outcome::refused;
}

MultipartReader::Outcome MultipartReader::read_content(FormPartSink& sink) {
    const std::size_t found = m_pending.find(m_delimiter);
    std::size_t give = found;
    if (found == std::string::npos) {
        // Too few bytes to tell content from the start of a delimiter. Otherwise all but the last
        // delimiter size minus one are given out: with 10 pending and a delimiter of 6, that is 5.
        if (m_pending.size() < m_delimiter.size()) return Outcome::more;
        give = m_pending.size() - (m_delimiter.size() - 1);
    }
    // An empty part has its delimiter at 0 and leads to no take() at all. The sink reads straight
    // from m_pending, so the bytes are erased only after the call.
    if (give > 0 && !sink.take(m_pending.data(), give)) return Outcome::refused;
    if (found == std::string::npos) {
        m_pending.erase(0, give);
        return Outcome::more;
    }
    m_pending.erase(0, found + m_delimiter.size());
    m_state = State::after_delimiter;
    return Outcome::more;
}

MultipartReader::Outcome MultipartReader::malformed(std::string what) {
    m_what = std::move(what);
    return Outcome::malformed;
}

}  // namespace pravel
