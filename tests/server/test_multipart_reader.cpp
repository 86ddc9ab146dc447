/*
 * Feeds multipart bodies to MultipartReader and compares how the reading ended and what reached
 * the sink. The bytes go from a table through feed() into a Collected, which flattens each part
 * into one string, so that a result compares as a plain vector. The reader keeps its state between
 * calls, so a body may come in pieces, and feeding goes on while the outcome is `more`. Another
 * test feeds seeded noise and bounds what is handed on, and the last one checks which content
 * types yield a boundary.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "server/multipart_reader.h"

namespace pravel {
namespace {

// What the reader handed on, part by part, as "name|filename|content"; "!" marks a part with
// no filename at all.
class Collected : public FormPartSink {
  public:
    // The entry is made before the decision, so a part refused here still shows up, without
    // content: one named "stop" leaves "stop|!|" and the reading ends as `refused`.
    bool begin_part(const FormPart& part) override {
        parts.push_back(part.name + "|" + (part.has_filename ? part.filename : "!") + "|");
        return part.name != "stop";
    }
    // Appends to the entry that begin_part opened last, so begin_part must have run before.
    // Content that comes in several calls is joined, which keeps the result independent of how the
    // reader splits it.
    bool take(const char* data, std::size_t size) override {
        parts.back().append(data, size);
        return true;
    }
    std::vector<std::string> parts;
};

struct Read {
    MultipartReader::Outcome outcome;
    std::vector<std::string> parts;
};

// Reads `body` in pieces of `piece` bytes (0: all at once).
Read read_body(const std::string& body, std::size_t piece, const std::string& boundary = "XyZ") {
    // The boundary is given bare, while the bodies write it after two dashes. Reader and sink are
    // new for each read, as both carry state from one feed to the next.
    MultipartReader reader(boundary);
    Collected sink;
    MultipartReader::Outcome outcome = MultipartReader::Outcome::more;
    // One more than the size lets a single step cover the body and stays above zero even for an
    // empty one; with a step of 0 the loop would not advance.
    if (piece == 0) piece = body.size() + 1;
    for (std::size_t at = 0; at < body.size() && outcome == MultipartReader::Outcome::more;
         at += piece) {
        // The last piece may be shorter: a body of 10 bytes in pieces of 7 is fed as 7 and then 3.
        outcome = reader.feed(body.data() + at, std::min(piece, body.size() - at), sink);
    }
    return {outcome, sink.parts};
}

// Builds one part, from its delimiter line to the CRLF after its content. That CRLF counts as the
// start of the next delimiter, not as content, so a caller completes the body with another part or
// with "--XyZ--". Each line in `more_headers` has to bring its own CRLF, because the blank line
// that ends the headers follows directly.
std::string part(const std::string& disposition, const std::string& content,
                 const std::string& more_headers = "") {
    return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + more_headers + "\r\n" +
           content + "\r\n";
}

constexpr auto kDone = MultipartReader::Outcome::done;
constexpr auto kMore = MultipartReader::Outcome::more;
constexpr auto kMalformed = MultipartReader::Outcome::malformed;
constexpr auto kRefused = MultipartReader::Outcome::refused;

// Each body is also read one byte at a time and cut at every position, so that a delimiter,
// a header block or a CRLF split between two reads is found as in one piece.
TEST(MultipartReader, BodiesAreReadTheSameInAnyPieces) {
    struct Case {
        const char* what;
        std::string body;
        MultipartReader::Outcome outcome;
        std::vector<std::string> parts;
    };
    // The length is given because the NUL would otherwise end the string after 12 bytes. The lone
    // CR at the end meets the CRLF of the real delimiter, so the reader sees CR CR LF and has to
    // hand on the first CR as content.
    const std::string binary("\r\n--Xy\r\n-XyZ\0\r\r\n--XY\r", 21);
    const std::vector<Case> cases = {
        {"a file and a field",
         part("form-data; name=\"files\"; filename=\"a.docx\"", "bytes", "Content-Type: x/y\r\n") +
             part("form-data; name=\"level\"", "PDF") + "--XyZ--\r\n",
         kDone,
         {"files|a.docx|bytes", "level|!|PDF"}},
        {"preamble and epilogue are ignored",
         "ignored preamble\r\n" + part("form-data; name=a", "1") + "--XyZ--\r\nepilogue --XyZ",
         kDone,
         {"a|!|1"}},
        {"content that looks almost like the delimiter",
         part("form-data; name=\"files\"; filename=\"b.bin\"", binary) + "--XyZ--",
         kDone,
         {"files|b.bin|" + binary}},
        {"an empty part and padding after the delimiter",
         "--XyZ \t\r\nContent-Disposition: form-data; name=e\r\n\r\n\r\n--XyZ--",
         kDone,
         {"e|!|"}},
        {"quoted names with escapes and a Windows path",
         part("form-data; name=\"a\\\"b\"; filename=\"C:\\dir\\x\\\\y.odt\"", "") + "--XyZ--",
         kDone,
         {"a\"b|C:\\dir\\x\\y.odt|"}},
        {"filename* wins over filename",
         part("form-data; name=files; filename=\"fallback.odt\"; "
              "filename*=UTF-8''%C3%9Cbersicht%20neu.odt",
              "u") +
             "--XyZ--",
         kDone,
         {"files|\xC3\x9C"
          "bersicht neu.odt|u"}},
        {"an empty filename is a filename",
         part("form-data; name=files; filename=\"\"", "z") + "--XyZ--",
         kDone,
         {"files||z"}},
        {"parameter names and the type in any case",
         part("Form-Data; NAME=\"n\"; FileName=\"f.txt\"", "c") + "--XyZ--",
         kDone,
         {"n|f.txt|c"}},
        // What may still turn out to be the next delimiter is held back.
        {"no closing delimiter yet", part("form-data; name=a", "1"), kMore, {"a|!|"}},
        {"the sink stops", part("form-data; name=stop", "1") + "--XyZ--", kRefused, {"stop|!|"}},
        {"no Content-Disposition",
         "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--",
         kMalformed,
         {}},
        {"not form-data", part("attachment; name=a", "1") + "--XyZ--", kMalformed, {}},
        {"no name", part("form-data; filename=\"a.odt\"", "1") + "--XyZ--", kMalformed, {}},
        {"an empty name", part("form-data; name=\"\"", "1") + "--XyZ--", kMalformed, {}},
        {"a name given twice", part("form-data; name=a; name=b", "1") + "--XyZ--", kMalformed, {}},
        {"an unclosed quote", part("form-data; name=\"a", "1") + "--XyZ--", kMalformed, {}},
        {"a control character in a quoted name",
         part(std::string("form-data; name=\"a\x01\""), "1") + "--XyZ--",
         kMalformed,
         {}},
        {"filename* in another charset",
         part("form-data; name=files; filename*=ISO-8859-1''a.odt", "1") + "--XyZ--",
         kMalformed,
         {}},
        {"filename* with a bad escape",
         part("form-data; name=files; filename*=UTF-8''a%zz", "1"),
         kMalformed,
         {}},
        {"filename* decoding to a line break",
         part("form-data; name=files; filename*=UTF-8''a%0D%0Ab", "1"),
         kMalformed,
         {}},
        {"a header line without a colon",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\nbroken\r\n\r\nx\r\n--XyZ--",
         kMalformed,
         {}},
        {"a folded header line",
         "--XyZ\r\nContent-Disposition: form-data;\r\n name=a\r\n\r\nx\r\n--XyZ--",
         kMalformed,
         {}},
        {"two Content-Disposition headers",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\nContent-Disposition: form-data; "
         "name=b\r\n\r\nx\r\n--XyZ--",
         kMalformed,
         {}},
        {"headers past 8 KiB",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\nX-Long: " + std::string(9000, 'l') +
             "\r\n\r\nx\r\n--XyZ--",
         kMalformed,
         {}},
        {"text after the delimiter on its line",
         "--XyZjunk\r\nContent-Disposition: form-data; "
         "name=a\r\n\r\nx\r\n--XyZ--",
         kMalformed,
         {}},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const Read read = read_body(c.body, piece);
            EXPECT_EQ(read.outcome, c.outcome) << c.what << ", pieces of " << piece;
            // What reached the sink before a malformed end is left open; the empty lists in those
            // rows are placeholders and are not compared.
            if (c.outcome != kMalformed) {
                EXPECT_EQ(read.parts, c.parts) << c.what << ", " << piece;
            }
        }
        // Both pieces hold at least one byte. The second is fed only if the reader still wants
        // more: with a cut inside the epilogue the first piece already ends in `done`.
        for (std::size_t cut = 1; cut < c.body.size(); ++cut) {
            MultipartReader reader("XyZ");
            Collected sink;
            MultipartReader::Outcome outcome = reader.feed(c.body.data(), cut, sink);
            if (outcome == kMore)
                outcome = reader.feed(c.body.data() + cut, c.body.size() - cut, sink);
            // ASSERT ends the test at the first wrong cut; the body with the 9000-byte header
            // could otherwise report thousands of failures.
            ASSERT_EQ(outcome, c.outcome) << c.what << ", cut at " << cut;
            if (c.outcome != kMalformed) {
                ASSERT_EQ(sink.parts, c.parts) << c.what << ", " << cut;
            }
        }
    }
}

// Noise never crashes the reader nor makes it hand on more bytes than it was given.
TEST(MultipartReader, RandomBytesNeverGoPastTheInput) {
    // The fixed seed gives the same bodies on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string alphabet = "-XyZ\r\n:;=\" abcform-datnme\\*'%";
    for (int round = 0; round < 2000; ++round) {
        // Even rounds open with a delimiter line, so their noise lands where headers are read; odd
        // rounds start in the preamble.
        std::string body = round % 2 == 0 ? "--XyZ\r\n" : "";
        const std::size_t length = random() % 400;
        for (std::size_t i = 0; i < length; ++i) body += alphabet[random() % alphabet.size()];
        const Read read = read_body(body, 1 + random() % 13);
        std::size_t handed = 0;
        for (const std::string& p : read.parts) handed += p.size();
        // Each entry holds two "|" that Collected adds itself, so two bytes per part are allowed
        // on top of the input. The outcome is not checked, as noise may end in different ones.
        EXPECT_LE(handed, body.size() + 2 * read.parts.size()) << body;
    }
}

TEST(MultipartReader, BoundariesComeOnlyFromAFormDataType) {
    struct Case {
        std::string content_type;
        std::optional<std::string> boundary;
    };
    // The pairs mark the limits: 70 characters pass and 71 do not, and a space may stand inside a
    // quoted boundary but not at its end. Leading dashes belong to the value, so "------x" comes
    // back with all six.
    const std::vector<Case> cases = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data;boundary=\"a b'()+_,-./:=?\"", "a b'()+_,-./:=?"},
        {"multipart/form-data; charset=utf-8; boundary=------x", "------x"},
        {"multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
        {"multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
        {"multipart/form-data; boundary=\"ends with space \"", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/form-data; boundary=\"a\r\nb\"", std::nullopt},
        {"multipart/form-data", std::nullopt},
        {"multipart/mixed; boundary=abc", std::nullopt},
        {"application/x-www-form-urlencoded", std::nullopt},
        {"multipart/form-data; boundary=a; boundary=b", std::nullopt},
        {"multipart/form-data; boundary=<a>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // An empty optional differs from an optional holding "", so the row with an empty quoted
        // boundary demands a refusal, not an empty text.
        EXPECT_EQ(form_data_boundary(c.content_type), c.boundary) << c.content_type;
    }
}

}  // namespace
}  // namespace pravel
