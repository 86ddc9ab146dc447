#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "verify/xmp_packet.h"

namespace pravel {

// One value of the XMP data model as the packet's RDF writes it: a property of an
// rdf:Description, an item of an array or a field of a structure.
struct XmpNode {
    enum class Form { simple, array, structure };
    Form form = Form::simple;
    std::string ns;          // namespace URI of a property or field; empty for an array item
    std::string prefix;      // the prefix the packet wrote for it
    std::string name;        // local name; empty for an array item
    std::string text;        // a simple value (rdf:resource or rdf:value included)
    std::string array_kind;  // "Bag", "Seq" or "Alt" for an array
    bool has_lang = false;   // an xml:lang on the value itself
    std::string lang;
    std::vector<XmpNode> children;  // the array's items or the structure's fields
};

// Every top-level property of every rdf:Description of `packet`, in document order; empty for
// a packet that is not valid().
[[nodiscard]] std::vector<XmpNode> xmp_properties(const XmpPacket& packet);

// Whether the packet holds an rdf:RDF element, as every XMP packet must.
[[nodiscard]] bool has_rdf_root(const XmpPacket& packet);

// The content of the packet's <?xpacket begin ...?> header; empty when it has none.
[[nodiscard]] std::string xpacket_header(const XmpPacket& packet);

// A structure value type: the namespace its fields are in and each field's value type.
struct XmpStructType {
    std::string ns;
    std::map<std::string, std::string> fields;
};
// Structure value types by name ("Dimensions", "ResourceRef", or an extension's own).
using XmpStructTypes = std::map<std::string, XmpStructType, std::less<>>;

// "Closed Choice of Integer" and "Open Choice of Text" are their base type.
[[nodiscard]] std::string_view base_value_type(std::string_view type);

// Whether `type` names a simple, array or structure type that a checker knows: the XMP value
// types, "Bag/Seq/Alt X" of a known X, "Lang Alt", or one of `structs`.
[[nodiscard]] bool is_known_value_type(std::string_view type, const XmpStructTypes& structs);

// Whether `value` is of value type `type`; when not, `why` says what was found. An unknown
// type accepts any value (its own rule reports it).
[[nodiscard]] bool has_value_type(const XmpNode& value, std::string_view type,
                                  const XmpStructTypes& structs, std::string& why);

}  // namespace pravel
