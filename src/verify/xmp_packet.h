#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace pravel {

inline constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr const char* kPdfuaIdNamespace = "http://www.aiim.org/pdfua/ns/id/";

// An XMP packet parsed with libxml2 (no network, no entities loaded from outside).
class XmpPacket {
  public:
    // Parses `text`; a packet that is not well-formed XML gives a packet that is not valid(),
    // whose error() says why.
    explicit XmpPacket(const std::string& text);
    ~XmpPacket();
    XmpPacket(const XmpPacket&) = delete;
    XmpPacket& operator=(const XmpPacket&) = delete;

    [[nodiscard]] bool valid() const { return m_doc != nullptr; }
    [[nodiscard]] const std::string& error() const { return m_error; }
    // The parsed document for rules that walk it; nullptr when not valid().
    [[nodiscard]] _xmlDoc* document() const { return m_doc; }

    // The simple value of the property `name` of namespace `ns` in any rdf:Description, written
    // as an element or as an attribute; none when absent.
    [[nodiscard]] std::optional<std::string> property(std::string_view ns,
                                                      std::string_view name) const;

  private:
    _xmlDoc* m_doc = nullptr;
    std::string m_error;
};

}  // namespace pravel
