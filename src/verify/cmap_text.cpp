/*
 * Reads CMap programs by scanning their tokens, not by running them as PostScript, and cuts
 * strings into character codes with the code space found. read_cmap() tokenises the whole text
 * first, then walks it with one index that read_section() and read_range_array() move forward, so
 * that a section is consumed once. Codes are kept as plain numbers without their byte length; the
 * length is held in the code space, where split_codes() needs it.
 */
#include "verify/cmap_text.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace pravel {

namespace {

// More tokens or wider ranges than this belong to no real CMap.
constexpr std::size_t kMaxTokens = 1000000;
// Compared with high minus low, so the widest range accepted has 0x10001 codes.
constexpr unsigned long kMaxRange = 0x10000;

using Token = QPDFTokenizer::Token;

std::vector<Token> tokens_of(const std::string& program) {
    std::vector<Token> tokens;
    auto input = std::make_shared<BufferInputSource>("CMap", program);
    QPDFTokenizer tokenizer;
    // Without this the tokenizer treats the end of the input as an error instead of giving a
    // tt_eof token.
    tokenizer.allowEOF();
    while (tokens.size() < kMaxTokens) {
        // The last argument lets a malformed token come back as tt_bad instead of throwing, so the
        // scan goes on behind it.
        Token token = tokenizer.readToken(input, "CMap", true);
        if (token.getType() == QPDFTokenizer::tt_eof) break;
        tokens.push_back(token);
    }
    return tokens;
}

// Big-endian value of the first four bytes at most: the bytes 01 02 give 0x0102, an empty string
// gives 0.
unsigned long code_of(const std::string& bytes) {
    unsigned long code = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
        code = code << 8 | static_cast<unsigned char>(bytes[i]);
    }
    return code;
}

// Decodes big-endian UTF-16. The bytes D8 3D DE 00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
// An odd last byte is dropped, unless it is the whole string: then it is the character.
std::u32string utf16_text(const std::string& bytes) {
    std::u32string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit =
            static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) << 8 |
                                 static_cast<unsigned char>(bytes[i + 3]);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        text.push_back(unit);
    }
    if (bytes.size() == 1) text.push_back(static_cast<unsigned char>(bytes[0]));
    return text;
}

// The last character alone counts up: "fi" advanced by 1 is "fj". An empty text stays empty.
std::u32string advanced(std::u32string text, unsigned long by) {
    if (!text.empty()) text.back() += static_cast<char32_t>(by);
    return text;
}

// qpdf gives literal and hexadecimal strings the same type, and getValue() holds the decoded bytes
// of both.
bool is_string(const Token& token) { return token.getType() == QPDFTokenizer::tt_string; }

// A bfrange whose destination is an array of strings, one per code: `at` is at the '['.
std::size_t read_range_array(const std::vector<Token>& tokens, std::size_t at, unsigned long low,
                             CmapText& cmap) {
    unsigned long code = low;
    for (++at; at < tokens.size() && tokens[at].getType() != QPDFTokenizer::tt_array_close; ++at) {
        // The code moves on with strings alone; another token in the array uses up no code.
        if (is_string(tokens[at])) cmap.text[code++] = utf16_text(tokens[at].getValue());
    }
    // At the ']' or at the end of the tokens; the caller's loop steps past it.
    return at;
}

// Reads entries up to the section's end word and leaves `at` on it, for the caller's loop to pass.
// A branch that takes an entry moves `at` to its last token; a token that starts no entry is
// skipped, so one bad entry does not end the section.
void read_section(const std::vector<Token>& tokens, std::size_t& at, const std::string& kind,
                  CmapText& cmap) {
    for (; at < tokens.size() && !tokens[at].isWord("end" + kind); ++at) {
        const Token& first = tokens[at];
        if (!is_string(first) || at + 1 >= tokens.size()) continue;
        const Token& second = tokens[at + 1];
        if (kind == "codespacerange" && is_string(second)) {
            // <8140> <9FFC> is stored as length 2, low 0x8140, high 0x9FFC; the length is that of
            // the low end.
            cmap.code_space.push_back(
                {first.getValue().size(), code_of(first.getValue()), code_of(second.getValue())});
            ++at;
        } else if (kind == "cidchar" && second.getType() == QPDFTokenizer::tt_integer) {
            cmap.cids[code_of(first.getValue())] = std::stoul(second.getValue());
            ++at;
        } else if (kind == "bfchar") {
            // A destination that is no string, such as a glyph name, becomes U+FFFD, so the code
            // still counts as mapped.
            cmap.text[code_of(first.getValue())] =
                is_string(second) ? utf16_text(second.getValue()) : std::u32string(1, 0xFFFD);
            ++at;
        } else if ((kind == "cidrange" || kind == "bfrange") && is_string(second) &&
                   at + 2 < tokens.size()) {
            const unsigned long low = code_of(first.getValue());
            const unsigned long high = code_of(second.getValue());
            const Token& third = tokens[at + 2];
            // Moved before the range is tested, so that a rejected range is passed over as a
            // whole.
            at += 2;
            if (high < low || high - low > kMaxRange) continue;
            if (kind == "cidrange" && third.getType() == QPDFTokenizer::tt_integer) {
                const unsigned long cid = std::stoul(third.getValue());
                // With low 0x20, high 0x22 and CID 1, code 0x21 gets 1 + 0x21 - 0x20 = 2.
                for (unsigned long code = low; code <= high; ++code)
                    cmap.cids[code] = cid + code - low;
            } else if (kind == "bfrange" && is_string(third)) {
                const std::u32string base = utf16_text(third.getValue());
                for (unsigned long code = low; code <= high; ++code) {
                    cmap.text[code] = advanced(base, code - low);
                }
            } else if (kind == "bfrange" && third.getType() == QPDFTokenizer::tt_array_open) {
                at = read_range_array(tokens, at, low, cmap);
            }
        }
    }
}

}  // namespace

CmapText read_cmap(const std::string& program) {
    CmapText cmap;
    const std::vector<Token> tokens = tokens_of(program);
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const Token& token = tokens[at];
        if (token.getType() == QPDFTokenizer::tt_name && token.getValue() == "/WMode" &&
            at + 1 < tokens.size() && tokens[at + 1].getType() == QPDFTokenizer::tt_integer) {
            cmap.wmode = std::stoi(tokens[at + 1].getValue());
        } else if (token.isWord("usecmap") && at > 0 &&
                   tokens[at - 1].getType() == QPDFTokenizer::tt_name) {
            // The operand stands before its operator in PostScript; the name keeps its leading
            // slash.
            cmap.used_cmaps.push_back(tokens[at - 1].getValue());
        } else if (token.isWord("begincodespacerange") || token.isWord("begincidchar") ||
                   token.isWord("begincidrange") || token.isWord("beginbfchar") ||
                   token.isWord("beginbfrange")) {
            // Cuts off "begin": "beginbfchar" gives "bfchar", from which read_section() forms the
            // end word.
            const std::string kind = token.getValue().substr(5);
            ++at;
            read_section(tokens, at, kind, cmap);
        }
    }
    return cmap;
}

// Takes the shortest length from 1 to 4 whose code lies in a range of that same length. With the
// ranges 00-80 (one byte) and 8140-9FFC (two bytes), the bytes 41 81 40 give (0x41, 1) and
// (0x8140, 2).
std::vector<std::pair<unsigned long, std::size_t>> split_codes(
    const std::string& bytes, const std::vector<CmapText::Range>& space) {
    std::vector<std::pair<unsigned long, std::size_t>> codes;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 1;
        for (std::size_t size = 1; size <= 4 && at + size <= bytes.size(); ++size) {
            const unsigned long code = code_of(bytes.substr(at, size));
            bool matched = false;
            for (const CmapText::Range& range : space) {
                matched =
                    matched || (range.length == size && code >= range.low && code <= range.high);
            }
            if (matched) {
                length = size;
                break;
            }
        }
        codes.emplace_back(code_of(bytes.substr(at, length)), length);
        at += length;
    }
    return codes;
}

}  // namespace pravel
