#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pravel {

// One part's header as multipart/form-data (RFC 7578) names it.
struct FormPart {
    std::string name;           // Content-Disposition's name
    std::string filename;       // its filename (filename*= when given), empty when none
    bool has_filename = false;  // whether either was given at all
    std::string content_type;   // the part's Content-Type, empty when none
};

// Where a MultipartReader delivers the parts as they arrive. Returning false stops the reading.
class FormPartSink {
  public:
    virtual ~FormPartSink() = default;
    [[nodiscard]] virtual bool begin_part(const FormPart& part) = 0;
    // Some bytes of the current part's content, in order.
    [[nodiscard]] virtual bool take(const char* data, std::size_t size) = 0;
};

// The boundary of a `multipart/form-data; boundary=...` Content-Type (quoted or not); nothing
// when the type is another one or the boundary is missing or not one RFC 2046 allows.
[[nodiscard]] std::optional<std::string> form_data_boundary(const std::string& content_type);

// Reads a multipart/form-data body as it arrives, in pieces of any size, and hands each part's
// header and content to a sink without keeping the content. Strict: a part must have a
// Content-Disposition of form-data with a name, every header line must be well formed and the
// headers of one part are at most 8 KiB; anything else is malformed.
class MultipartReader {
  public:
    explicit MultipartReader(std::string boundary);

    enum class Outcome { more, done, malformed, refused };

    // Takes the next bytes of the body. `more` while the closing delimiter is still to come,
    // `done` once it has been read (later bytes are the epilogue and ignored), `refused` when
    // the sink said stop, `malformed` otherwise (what() says why). Once not `more`, it stays.
    [[nodiscard]] Outcome feed(const char* data, std::size_t size, FormPartSink& sink);

    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    [[nodiscard]] const std::string& what() const { return m_what; }

  private:
    enum class State { preamble, after_delimiter, headers, content, epilogue };

    Outcome step(FormPartSink& sink);
    Outcome read_preamble();
    Outcome read_after_delimiter();
    Outcome read_headers(FormPartSink& sink);
    Outcome read_content(FormPartSink& sink);
    Outcome malformed(std::string what);

    std::string m_delimiter;  // "\r\n--" + boundary
    std::string m_pending;    // bytes not yet consumed
    State m_state = State::preamble;
    Outcome m_outcome = Outcome::more;
    std::string m_what;
};

// Parses one part's header block (the lines between the delimiter and the empty line, without
// the final CRLF CRLF); nothing when it is malformed, with `why` set.
[[nodiscard]] std::optional<FormPart> parse_part_headers(const std::string& block,
                                                         std::string& why);

}  // namespace pravel
