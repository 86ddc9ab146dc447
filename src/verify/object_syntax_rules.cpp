/*
 * Reads PDF bytes as they are written and reports faults of spelling and layout that parsed
 * objects no longer show. SyntaxScan takes one token at a time, passes it to a handler by type,
 * and remembers the two tokens before it so that an object header can be recognised at obj.
 * Handlers may move the shared input, which is how stream data, cross-reference entries and inline
 * images are jumped over instead of being read as tokens. The body is scanned first; its trailers
 * then serve the linearized ID check, and object streams are decoded and scanned separately.
 * Content streams enter through scan_content.
 */
#include <cctype>
#include <cstdio>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFXRefEntry.hh>
#include <set>
#include <vector>

#include "verify/structure_checks.h"

namespace pravel::structure {

namespace {

using Token = QPDFTokenizer::Token;

// Whether the bytes are read as the file's body (objects, streams, cross-reference tables), as
// the objects of an object stream, or as a content stream (operators, inline images).
enum class ScanMode { body, object_stream, content };

// The three limits are compared with >, so 28 open q operators pass and the 29th is reported. The
// sizes apply to one array or dictionary at a time, not to what is nested in it.
constexpr std::size_t kMaxNesting = 28;
constexpr std::size_t kMaxArray = 8191;
constexpr std::size_t kMaxDictionary = 4095;

// Gives 2 for CR LF, 1 for a lone CR or LF, and 0 for any other byte or at the end of the data, so
// the result can be added to a position as it is.
std::size_t eol_length(const std::string& bytes, std::size_t at) {
    if (at >= bytes.size()) return 0;
    if (bytes[at] == '\r') return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
    return bytes[at] == '\n' ? 1 : 0;
}

bool is_digit_at(const std::string& bytes, std::size_t at) {
    // The cast matters because isdigit is undefined for negative values, which bytes from 0x80 up
    // have where char is signed.
    return at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) != 0;
}

// Inline images may use abbreviated filter names, so both spellings are listed. LZW is refused in
// either spelling before part1 lets the other names through.
bool standard_inline_filter(const std::string& name, bool part1) {
    if (name == "/LZW" || name == "/LZWDecode") return false;
    if (part1) return true;
    static const std::set<std::string> kAllowed = {"/AHx",
                                                   "/A85",
                                                   "/Fl",
                                                   "/RL",
                                                   "/CCF",
                                                   "/DCT",
                                                   "/ASCIIHexDecode",
                                                   "/ASCII85Decode",
                                                   "/FlateDecode",
                                                   "/RunLengthDecode",
                                                   "/CCITTFaxDecode",
                                                   "/DCTDecode",
                                                   "/JBIG2Decode",
                                                   "/JPXDecode"};
    return kAllowed.count(name) != 0;
}

// One pass of qpdf's tokenizer over bytes as they are written, for the rules that qpdf's objects
// no longer show: how hexadecimal strings, keywords and numbers were spelt, where streams end.
class SyntaxScan {
  public:
    // The data is not copied: m_data refers to it and m_buffer points into it, so the string must
    // outlive the scan and stay unchanged. The const_cast serves Buffer's constructor, and the
    // scan only reads. Members are set up in the order they are declared, so source is used for
    // m_input before it is moved into m_source.
    SyntaxScan(const CheckedPdf& pdf, RuleReport& report, const std::string& data,
               std::string source, ScanMode mode)
        : m_pdf(pdf),
          m_report(report),
          m_limits(limits_of(report.profile())),
          m_data(data),
          m_buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())), data.size()),
          m_input(std::make_shared<BufferInputSource>(source, &m_buffer)),
          m_source(std::move(source)),
          m_mode(mode) {
        // Makes the end of the data an ordinary tt_eof token, which run uses to stop.
        m_tokenizer.allowEOF();
        if (mode == ScanMode::body) {
            // qpdf counts offsets from the header, wherever the header begins.
            const std::size_t header = data.find("%PDF-");
            const std::size_t shift = header == std::string::npos ? 0 : header;
            for (const auto& entry : pdf.pdf().getXRefTable()) {
                // Type 1 entries are objects written directly in the file, with a byte offset.
                // With the header at byte 10, an entry of 15 is stored as 25, the position at
                // which the scan will meet the object's number.
                if (entry.second.getType() == 1) {
                    m_live.insert(static_cast<std::size_t>(entry.second.getOffset()) + shift);
                }
            }
        }
    }

    void run();

    // The trailer dictionaries of the body, in the order they are written.
    [[nodiscard]] const std::vector<QPDFObjectHandle>& trailers() const { return m_trailers; }

  private:
    struct Seen {
        // The tt_bad default keeps an obj among the first tokens from being taken for the end of a
        // full header.
        QPDFTokenizer::token_type_e type = QPDFTokenizer::tt_bad;
        std::size_t start = 0;
        std::size_t end = 0;
    };

    void on_token(const Token& token, std::size_t start, std::size_t end);
    void on_word(const Token& token, std::size_t start, std::size_t end);
    void on_string(const Token& token, std::size_t start);
    void on_bad(const Token& token, std::size_t start);
    void open(bool dictionary);
    void close(bool dictionary);
    void count_element();
    void on_inline_name(const std::string& name);
    void object_header(std::size_t start, std::size_t end);
    void object_end(std::size_t start, std::size_t end);
    void stream(std::size_t keyword_end);
    void stream_end(std::size_t data_start, long long length);
    void xref_table(std::size_t keyword_end);
    void trailer();
    void inline_image(std::size_t keyword_end);
    [[nodiscard]] QPDFObjectHandle object_at(std::size_t offset);
    [[nodiscard]] std::string where(std::size_t offset) const;
    void failed(const Rule& rule, std::string where) {
        // Mutes reports while a skipped object is read, since words and streams are still handled
        // there. A rule that must hold even in such an object calls fail directly.
        if (!m_skipped) fail(m_report, rule, std::move(where));
    }

    const CheckedPdf& m_pdf;
    RuleReport& m_report;
    Limits m_limits;
    const std::string& m_data;
    Buffer m_buffer;
    std::shared_ptr<InputSource> m_input;
    std::string m_source;
    ScanMode m_mode;
    QPDFTokenizer m_tokenizer;
    // Index 1 is the token just before the current one, index 0 the one before that.
    Seen m_previous[2];
    // The current indirect object: its name and where its value begins.
    std::string m_object;
    std::size_t m_body = std::string::npos;
    // Where the objects of the cross-reference table begin. An object written elsewhere (a
    // free one, one an update replaced) is no part of the document: its tokens are skipped.
    std::set<std::size_t> m_live;
    bool m_skipped = false;
    // Elements counted per open array (false) or dictionary (true).
    std::vector<std::pair<bool, std::size_t>> m_open;
    std::vector<QPDFObjectHandle> m_trailers;
    // Count of q operators not yet closed by Q, used for content streams.
    std::size_t m_depth = 0;
    bool m_nesting_failed = false;
    // Inside BI ... ID: 0 outside a filter entry, 1 after /F or /Filter, 2 in its array.
    bool m_in_inline = false;
    int m_inline_filter = 0;
};

void SyntaxScan::run() {
    for (;;) {
        const Token token = m_tokenizer.readToken(m_input, m_source, true);
        if (token.getType() == QPDFTokenizer::tt_eof) break;
        const auto start = static_cast<std::size_t>(m_input->getLastOffset());
        // Both positions are taken before on_token, because a handler may seek elsewhere.
        // m_previous is shifted after it, so handlers see the two tokens that precede the current
        // one.
        const auto end = static_cast<std::size_t>(m_input->tell());
        on_token(token, start, end);
        m_previous[0] = m_previous[1];
        m_previous[1] = Seen{token.getType(), start, end};
    }
}

std::string SyntaxScan::where(std::size_t offset) const {
    // The current object or trailer is the best name there is. Outside one, the body falls back on
    // the offset, and the other modes on the name of their source.
    if (!m_object.empty()) return m_object;
    if (m_mode == ScanMode::body) return "offset " + std::to_string(offset);
    return m_source;
}

void SyntaxScan::on_token(const Token& token, std::size_t start, std::size_t end) {
    // Words get through even in a skipped object: endobj has to end the skipping, and stream has
    // to jump over the data.
    if (m_skipped && token.getType() != QPDFTokenizer::tt_word) return;
    switch (token.getType()) {
        case QPDFTokenizer::tt_integer:
            check_integer_token(m_report, m_limits, token.getRawValue(), where(start));
            count_element();
            break;
        case QPDFTokenizer::tt_real:
            check_real_token(m_report, m_limits, token.getRawValue(), where(start));
            count_element();
            break;
        case QPDFTokenizer::tt_name:
            check_name_length(m_report, token.getValue(), where(start));
            if (m_in_inline) on_inline_name(token.getValue());
            count_element();
            break;
        case QPDFTokenizer::tt_string:
            on_string(token, start);
            count_element();
            break;
        case QPDFTokenizer::tt_bad:
            on_bad(token, start);
            break;
        case QPDFTokenizer::tt_array_open:
            // The value of the filter key is an array, so its names are checked until the closing
            // bracket sets the state back to 0.
            if (m_in_inline && m_inline_filter == 1) m_inline_filter = 2;
            open(false);
            break;
        case QPDFTokenizer::tt_array_close:
            if (m_in_inline && m_inline_filter == 2) m_inline_filter = 0;
            close(false);
            break;
        case QPDFTokenizer::tt_dict_open:
            open(true);
            break;
        case QPDFTokenizer::tt_dict_close:
            close(true);
            break;
        case QPDFTokenizer::tt_word:
            on_word(token, start, end);
            break;
        // Values such as true, false and null have no rule of their own here but still count as
        // elements.
        default:
            count_element();
            break;
    }
}

void SyntaxScan::on_string(const Token& token, std::size_t start) {
    // The limit applies to the decoded string, while the digit count below needs the raw spelling,
    // where an odd final digit still shows.
    check_string_length(m_report, m_limits, token.getValue().size(), where(start));
    const std::string& raw = token.getRawValue();
    if (raw.empty() || raw[0] != '<') return;
    std::size_t digits = 0;
    // The bounds leave out the angle brackets. <48 65 6> has 5 digits once the spaces are dropped
    // and is reported as odd.
    for (std::size_t at = 1; at + 1 < raw.size(); ++at) {
        digits += is_pdf_space(static_cast<unsigned char>(raw[at])) ? 0 : 1;
    }
    if (digits % 2 != 0) {
        failed(kHexEven, where(start) + ": a hexadecimal string of " + std::to_string(digits) +
                             " characters");
    }
}

// qpdf calls a hexadecimal string with a byte that is no digit bad; the rest of the string is
// read here so that the scan goes on after it.
void SyntaxScan::on_bad(const Token& token, std::size_t start) {
    const std::string& raw = token.getRawValue();
    // Other bad tokens are passed over without a report or a count. Two angle brackets open a
    // dictionary, not a string.
    if (raw.empty() || raw[0] != '<' || m_data.compare(start, 2, "<<") == 0) return;
    const std::size_t close = m_data.find('>', start);
    // Without a closing bracket the string runs to the end of the data.
    const std::size_t end = close == std::string::npos ? m_data.size() : close;
    std::size_t digits = 0;
    std::string stray;
    for (std::size_t at = start + 1; at < end; ++at) {
        const auto byte = static_cast<unsigned char>(m_data[at]);
        if (is_pdf_space(byte)) continue;
        // Stray bytes count as characters too, and the first one is named in the report. In <4G>
        // there are 2 characters and the stray is G, so the digit rule fails and the even rule
        // does not.
        ++digits;
        if (!std::isxdigit(byte) && stray.empty()) {
            stray = std::isprint(byte) ? std::string(1, static_cast<char>(byte))
                                       : "byte " + std::to_string(byte);
        }
    }
    if (!stray.empty()) {
        failed(kHexDigits, where(start) + ": '" + stray + "' in a hexadecimal string");
    }
    if (digits % 2 != 0) {
        failed(kHexEven, where(start) + ": a hexadecimal string of " + std::to_string(digits) +
                             " characters");
    }
    // Continues after the closing bracket, capped at the end of the data when there is none. The
    // string still counts as one element of its container.
    m_input->seek(static_cast<qpdf_offset_t>(std::min(end + 1, m_data.size())), SEEK_SET);
    count_element();
}

void SyntaxScan::open(bool dictionary) {
    // Counted before the new level is pushed, so that the container is an element of its parent
    // and not of itself.
    count_element();
    m_open.emplace_back(dictionary, 0);
}

void SyntaxScan::close(bool dictionary) {
    // A closing token that does not match the innermost open container is ignored and leaves the
    // counts as they are.
    if (m_open.empty() || m_open.back().first != dictionary) return;
    const std::size_t elements = m_open.back().second;
    m_open.pop_back();
    if (!dictionary && elements > kMaxArray) {
        failed(kArraySize, where(0) + ": an array of " + std::to_string(elements) + " elements");
    }
    // Keys and values are both counted, hence the halving. In << /A 1 0 R /B [1 2] >> the count
    // goes to 3 at the 0, back to 2 at R, and to 4 with /B and its array, which makes 2 entries.
    if (dictionary && elements / 2 > kMaxDictionary) {
        failed(kDictSize,
               where(0) + ": a dictionary of " + std::to_string(elements / 2) + " entries");
    }
}

void SyntaxScan::count_element() {
    if (!m_open.empty()) ++m_open.back().second;
}

// For /F [/A85 /LZW] the key sets state 1, the bracket sets 2, /A85 passes, /LZW is reported and
// the closing bracket returns to 0.
void SyntaxScan::on_inline_name(const std::string& name) {
    if (m_inline_filter == 0) {
        if (name == "/F" || name == "/Filter") m_inline_filter = 1;
        return;
    }
    // A single name after the key is the whole value, so the state ends with it. In an array the
    // state stays 2 for the names that follow.
    if (m_inline_filter == 1) m_inline_filter = 0;
    if (!standard_inline_filter(name, m_limits.part1)) {
        failed(kInlineFilters, where(0) + ": an inline image filtered by " + name);
    }
}

void SyntaxScan::on_word(const Token& token, std::size_t start, std::size_t end) {
    const std::string& word = token.getValue();
    if (word == "R") {
        // "12 0 R" is one element, not the two numbers counted.
        if (!m_open.empty() && m_open.back().second > 0) --m_open.back().second;
        return;
    }
    if (m_mode == ScanMode::content) {
        // The increment comes before the test of m_nesting_failed, so the depth stays right after
        // the one report that is made. A Q without an open q is ignored, which keeps the unsigned
        // depth from wrapping.
        if (word == "q" && ++m_depth > kMaxNesting && !m_nesting_failed) {
            m_nesting_failed = true;
            failed(kQNesting,
                   where(start) + ": q nested " + std::to_string(m_depth) + " levels deep");
        } else if (word == "Q" && m_depth > 0) {
            --m_depth;
        } else if (word == "BI") {
            m_in_inline = true;
            m_inline_filter = 0;
        } else if (word == "ID") {
            inline_image(end);
        }
        return;
    }
    // The keywords below structure the file's body; in an object stream they have no such role.
    if (m_mode != ScanMode::body) return;
    if (word == "obj") {
        object_header(start, end);
    } else if (word == "endobj") {
        object_end(start, end);
    } else if (word == "stream") {
        stream(end);
    } else if (word == "xref") {
        xref_table(end);
    } else if (word == "trailer") {
        trailer();
    }
}

// Runs at obj, when the two remembered tokens should be the object and generation numbers. If they
// are not both integers, the word is ignored and the current state is kept.
void SyntaxScan::object_header(std::size_t start, std::size_t end) {
    const Seen& number = m_previous[0];
    const Seen& generation = m_previous[1];
    if (number.type != QPDFTokenizer::tt_integer || generation.type != QPDFTokenizer::tt_integer) {
        return;
    }
    m_object = "object " + m_data.substr(number.start, number.end - number.start) + " " +
               m_data.substr(generation.start, generation.end - generation.start);
    m_body = end;
    // Containers left open by an earlier object must not collect this one's elements.
    m_open.clear();
    // The cross-reference table points at the first digit of the object number, so that position
    // decides whether the object is live.
    m_skipped = m_live.count(number.start) == 0;
    if (m_skipped) return;
    // In "12 0 obj" the number ends at 2, the generation spans 3 to 4 and obj starts at 5, so both
    // gaps are exactly one byte. When both spacing and line breaks are wrong, the message names
    // the spacing.
    const bool spaced = generation.start == number.end + 1 && start == generation.end + 1;
    const bool lines =
        (number.start == 0 || is_eol(m_data[number.start - 1])) && eol_length(m_data, end) > 0;
    if (!spaced || !lines) {
        failed(kObjectSyntax, m_object + (spaced ? ": obj is not on a line of its own"
                                                 : ": more than one white space in its header"));
    }
}

void SyntaxScan::object_end(std::size_t start, std::size_t end) {
    const bool before = start > 0 && is_eol(m_data[start - 1]);
    // endobj may be the last thing in the file, with no end-of-line after it.
    const bool after = end == m_data.size() || eol_length(m_data, end) > 0;
    if (!m_skipped && (!before || !after)) {
        failed(kObjectSyntax, where(start) + ": endobj is not on a line of its own");
    }
    // Reset even after a skipped object, or the reports for what follows would stay muted and
    // carry the old name.
    m_object.clear();
    m_body = std::string::npos;
    m_skipped = false;
}

// The stream's dictionary, read again with qpdf from where the object's value begins, so that
// an indirect Length is resolved.
QPDFObjectHandle SyntaxScan::object_at(std::size_t offset) {
    // The scan and this parse share m_input, so the position is saved here and restored after the
    // try block, also when parsing throws. A separate tokenizer leaves the scan's own state alone.
    // Callers get null on failure and test for a dictionary.
    const qpdf_offset_t resume = m_input->tell();
    QPDFObjectHandle object = QPDFObjectHandle::newNull();
    try {
        m_input->seek(static_cast<qpdf_offset_t>(offset), SEEK_SET);
        QPDFTokenizer tokenizer;
        bool empty = false;
        object =
            QPDFObjectHandle::parse(m_input, m_source, tokenizer, empty, nullptr, &m_pdf.pdf());
    } catch (const std::exception&) {
        object = QPDFObjectHandle::newNull();
    }
    m_input->seek(resume, SEEK_SET);
    return object;
}

void SyntaxScan::stream(std::size_t keyword_end) {
    std::size_t data_start = keyword_end;
    const std::size_t eol = eol_length(m_data, keyword_end);
    // A lone CR is refused because a reader could not tell it from a CR LF whose LF is the first
    // byte of data.
    if (eol == 0 || (eol == 1 && m_data[keyword_end] == '\r')) {
        failed(kStreamKeywords, where(keyword_end) + ": stream is not followed by CR LF or LF");
    }
    // Spaces before the end of the line are the keyword's fault, not the data's.
    while (eol == 0 && data_start < m_data.size() &&
           (m_data[data_start] == ' ' || m_data[data_start] == '\t')) {
        ++data_start;
    }
    // After "stream" and two spaces and LF, eol was 0 and the loop passed the spaces; this step
    // takes the LF. After a plain CR LF it adds 2.
    data_start += eol_length(m_data, data_start);
    // Stays -1 when Length is missing or no integer, which stream_end takes as a sign to search
    // for endstream.
    long long length = -1;
    if (m_body != std::string::npos) {
        QPDFObjectHandle dictionary = object_at(m_body);
        if (dictionary.isDictionary()) {
            QPDFObjectHandle value = dictionary.getKey("/Length");
            if (value.isInteger()) length = value.getIntValue();
            if (dictionary.getKey("/Type").isNameAndEquals("/XRef")) {
                // Written at all, even outside the table, it is not allowed.
                fail(m_report, kNoXrefStream, where(keyword_end) + ": a cross-reference stream");
            }
        }
    }
    // Also done for a skipped object, because its data must not be read as tokens either.
    stream_end(data_start, length);
    m_open.clear();
}

void SyntaxScan::stream_end(std::size_t data_start, long long length) {
    static const std::string kEnd = "endstream";
    const std::string at_object = where(data_start);
    // Length is believed only if endstream really follows the data it describes, with nothing but
    // white space between. Otherwise the search below measures the data.
    if (length >= 0 && data_start + static_cast<std::size_t>(length) <= m_data.size()) {
        const std::size_t end = data_start + static_cast<std::size_t>(length);
        std::size_t keyword = end;
        while (keyword < m_data.size() &&
               is_pdf_space(static_cast<unsigned char>(m_data[keyword]))) {
            ++keyword;
        }
        if (m_data.compare(keyword, kEnd.size(), kEnd) == 0) {
            // For the data "abc" and LF, Length 4 ends right at the keyword with an LF as its last
            // byte, so the marker was counted. Length 3 leaves the LF between data and keyword and
            // passes. With Length 0 the end-of-line after stream may serve as the one before
            // endstream.
            if (keyword == end && length > 0 && is_eol(m_data[end - 1])) {
                failed(kStreamLength, at_object + ": Length " + std::to_string(length) +
                                          " counts the end-of-line marker before endstream");
            } else if (keyword == 0 || !is_eol(m_data[keyword - 1])) {
                failed(kStreamKeywords,
                       at_object + ": endstream is not preceded by an end-of-line");
            }
            // The scan resumes after the keyword, so the stream's bytes do not reach the
            // tokenizer.
            m_input->seek(static_cast<qpdf_offset_t>(keyword + kEnd.size()), SEEK_SET);
            return;
        }
    }
    const std::size_t keyword = m_data.find(kEnd, data_start);
    if (keyword == std::string::npos) {
        failed(kStreamKeywords, at_object + ": the stream has no endstream");
        m_input->seek(static_cast<qpdf_offset_t>(m_data.size()), SEEK_SET);
        return;
    }
    std::size_t data_end = keyword;
    // CR LF is tried first so that the marker is removed whole. The comparisons with data_start
    // keep the end-of-line after stream from being taken for the one before endstream.
    if (data_end >= data_start + 2 && m_data.compare(data_end - 2, 2, "\r\n") == 0) {
        data_end -= 2;
    } else if (data_end > data_start && is_eol(m_data[data_end - 1])) {
        data_end -= 1;
    } else {
        failed(kStreamKeywords, at_object + ": endstream is not preceded by an end-of-line");
    }
    // Reached only when Length was missing, ran past the file or did not lead to endstream. With
    // Length 10 and the data "abcd" and CR LF, the report says 4 bytes.
    failed(kStreamLength, at_object + ": Length is " +
                              (length < 0 ? "missing" : std::to_string(length)) + ", the data is " +
                              std::to_string(data_end - data_start) + " bytes");
    m_input->seek(static_cast<qpdf_offset_t>(keyword + kEnd.size()), SEEK_SET);
}

void SyntaxScan::xref_table(std::size_t keyword_end) {
    // The 4 is the length of "xref", which turns the end of the keyword into its start.
    const std::string here =
        "the cross-reference table at offset " + std::to_string(keyword_end - 4);
    std::size_t at = keyword_end;
    const std::size_t eol = eol_length(m_data, at);
    // Exactly one end-of-line must stand between xref and the first subsection; a blank line or a
    // space leaves no digit at that place. The scan then skips any white space, so that it can go
    // on after a report.
    if (eol == 0 || !is_digit_at(m_data, at + eol)) {
        failed(kXrefKeywordEol, here + ": xref is not followed by one end-of-line");
    }
    while (at < m_data.size() && is_pdf_space(static_cast<unsigned char>(m_data[at]))) ++at;
    while (is_digit_at(m_data, at)) {
        std::size_t first_end = at;
        while (is_digit_at(m_data, first_end)) ++first_end;
        std::size_t count_start = first_end;
        while (count_start < m_data.size() &&
               (m_data[count_start] == ' ' || m_data[count_start] == '\t')) {
            ++count_start;
        }
        // The two numbers must be parted by one space: in "0 6" first_end is 1 and count_start is
        // 2. A tab or a second space is reported.
        if (count_start != first_end + 1 || m_data[first_end] != ' ') {
            failed(kXrefSubsectionSpace,
                   here + ": '" + m_data.substr(at, count_start - at + 1) + "...'");
        }
        const unsigned long long count = std::strtoull(m_data.c_str() + count_start, nullptr, 10);
        at = m_data.find_first_of("\r\n", count_start);
        if (at == std::string::npos) break;
        while (at < m_data.size() && is_pdf_space(static_cast<unsigned char>(m_data[at]))) ++at;
        // Entries are 20 bytes long, so 6 of them move the position by 120. A count that cannot
        // fit in the rest of the data stops the loop before the multiplication could overflow, and
        // the scan resumes at the first entry.
        if (count > (m_data.size() - at) / 20) break;
        at += static_cast<std::size_t>(count) * 20;
        while (at < m_data.size() && is_pdf_space(static_cast<unsigned char>(m_data[at]))) ++at;
    }
    // The search for a line end may have left the position at npos, which the minimum turns into
    // the end of the data.
    m_input->seek(static_cast<qpdf_offset_t>(std::min(at, m_data.size())), SEEK_SET);
}

void SyntaxScan::trailer() {
    const qpdf_offset_t after = m_input->tell();
    // object_at puts the input back to just after the keyword, so the same dictionary is then read
    // token by token as well.
    QPDFObjectHandle dictionary = object_at(static_cast<std::size_t>(after));
    if (dictionary.isDictionary()) m_trailers.push_back(dictionary);
    // The trailer's own tokens (its ID's strings) are scanned as well.
    m_object = "the trailer at offset " + std::to_string(after - 7);
}

void SyntaxScan::inline_image(std::size_t keyword_end) {
    // The image's entries end at ID, so names after it must not be taken for filters.
    m_in_inline = false;
    m_inline_filter = 0;
    if (keyword_end >= m_data.size()) return;
    // qpdf's tokenizer reads the image's data once it stands past the byte after ID.
    m_input->seek(static_cast<qpdf_offset_t>(keyword_end + 1), SEEK_SET);
    m_tokenizer.expectInlineImage(m_input);
    // Read here and dropped, so that run does not see the image data as a token to be checked.
    const Token data = m_tokenizer.readToken(m_input, m_source, true);
    (void)data;
}

// A linearized file's first-page trailer stands first in the file, its last trailer last.
void check_linearized_id(const CheckedPdf& pdf, const SyntaxScan& scan, RuleReport& report) {
    const std::vector<QPDFObjectHandle>& trailers = scan.trailers();
    // One trailer has nothing to differ from, and a file that is not linearized may change its ID
    // with an update.
    if (trailers.size() < 2 || !pdf.pdf().isLinearized()) return;
    QPDFObjectHandle first = QPDFObjectHandle(trailers.front()).getKey("/ID");
    QPDFObjectHandle last = QPDFObjectHandle(trailers.back()).getKey("/ID");
    // unparse writes strings in one form, so an ID spelt in hexadecimal in one trailer and as a
    // literal in the other does not count as different. A trailer without an ID array is not
    // reported here.
    if (first.isArray() && last.isArray() && first.unparse() != last.unparse()) {
        fail(report, kLinearizedId,
             "first-page trailer ID " + first.unparse() + ", last trailer ID " + last.unparse());
    }
}

// Objects held in object streams are out of reach for the body scan, which jumps over stream data.
// Each such stream is decoded and scanned as a text of its own.
void scan_object_streams(const CheckedPdf& pdf, RuleReport& report) {
    std::set<int> streams;
    for (const auto& entry : pdf.pdf().getXRefTable()) {
        // Type 2 entries name the object stream that holds the object. Many objects share one, and
        // the set keeps it from being scanned again for each of them.
        if (entry.second.getType() == 2) streams.insert(entry.second.getObjStreamNumber());
    }
    for (int number : streams) {
        // Object streams have generation 0 by the PDF format.
        QPDFObjectHandle stream = pdf.pdf().getObjectByID(number, 0);
        if (!stream.isStream()) continue;
        try {
            const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            const std::string text(reinterpret_cast<const char*>(data->getBuffer()),
                                   data->getSize());
            SyntaxScan scan(pdf, report, text, "object stream " + std::to_string(number),
                            ScanMode::object_stream);
            scan.run();
        } catch (const std::exception&) {
            // An object stream that cannot be decoded breaks the rules of its filters.
        }
    }
}

}  // namespace

void check_object_syntax(const CheckedPdf& pdf, RuleReport& report) {
    SyntaxScan scan(pdf, report, pdf.bytes(), "the file", ScanMode::body);
    // Has to finish before check_linearized_id, which reads the trailers that this scan collects.
    scan.run();
    check_linearized_id(pdf, scan, report);
    scan_object_streams(pdf, report);
}

void scan_content(const CheckedPdf& pdf, RuleReport& report, const std::string& data,
                  const std::string& where) {
    // A new scan for each call, so the q depth starts at 0 and its one nesting report is available
    // again. The given where names the source in reports.
    SyntaxScan scan(pdf, report, data, where, ScanMode::content);
    scan.run();
}

}  // namespace pravel::structure
