#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/xmp_packet.h"   // the identification namespaces
#include "verify/xmp_schemas.h"  // the predefined schemas' namespaces

struct _xmlDoc;
struct _xmlNode;

namespace pravel {

// The name of an XMP property: its namespace and the prefix it is written with.
struct XmpName {
    std::string_view ns;
    std::string_view prefix;
    std::string_view name;
};

// How an XMP property holds its value.
enum class XmpForm { simple, alt, seq, bag };

// An XMP packet taken apart to be changed (libxml2; no network, no outside entities) and put
// together again. A packet that is empty or not well-formed XML is replaced by an empty one.
class XmpEditor {
  public:
    explicit XmpEditor(const std::string& packet);
    ~XmpEditor();
    XmpEditor(const XmpEditor&) = delete;
    XmpEditor& operator=(const XmpEditor&) = delete;

    // The property's value: its simple text, or its first rdf:li (an Alt's x-default item, a
    // Seq's first), or an attribute of an rdf:Description; none when absent.
    [[nodiscard]] std::optional<std::string> value(const XmpName& name) const;
    // Every rdf:li of the property (a Bag's or a Seq's items), or its simple value alone.
    [[nodiscard]] std::vector<std::string> values(const XmpName& name) const;

    // Replaces the property wherever it is written with one element of `form` holding `items`
    // (an alt holds the first item as x-default). The element goes into the rdf:Description of
    // its namespace, made when there is none.
    void set(const XmpName& name, XmpForm form, const std::vector<std::string>& items);
    void remove(const XmpName& name);

    // Adds `description` (the XML of one rdf:Description element, with its namespaces declared
    // on it) to the packet's rdf:RDF, replacing an rdf:Description that declares the same
    // namespace URI `ns`. Throws std::runtime_error when it is not well-formed.
    void put_description(std::string_view ns, const std::string& description);

    // Declares the extension schema `schema` (the XML of one rdf:li of pdfaExtension:schemas,
    // with its namespaces declared on it) for the properties of namespace `ns`, as PDF/A wants
    // every property outside its predefined schemas declared; a schema already declared for `ns`
    // is replaced, the others are kept. Throws std::runtime_error when it is not well-formed.
    void put_extension_schema(std::string_view ns, const std::string& schema);

    // The packet, in an xpacket wrapper with room to grow, as the office writes it.
    [[nodiscard]] std::string text() const;

  private:
    [[nodiscard]] _xmlNode* rdf() const;
    [[nodiscard]] _xmlNode* description_for(std::string_view ns, std::string_view prefix);

    _xmlDoc* m_doc = nullptr;
};

}  // namespace pravel
