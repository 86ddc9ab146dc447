/*
 * Turns the RDF in an XMP packet into a tree of XmpNode values, and tests such values against
 * value types given by name. Reading is recursive: description_fields builds fields through
 * node_of_element, whose read_element_value calls back for nested structures. Checking is
 * recursive too: has_value_type descends into array items itself and into structure fields through
 * has_struct_type. The checks stop at the first mismatch and describe it in `why`. The libxml2
 * tree is read and not changed.
 */
#include "verify/xmp_values.h"

#include <libxml/tree.h>
#include <strings.h>

#include "verify/date_forms.h"

namespace pravel {

namespace {

constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Lets null strings, such as the prefix of a default namespace, be compared and copied as empty
// ones. The view does not own the text and must not outlive it.
std::string_view chars(const xmlChar* text) {
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Compares the namespace URI and not the prefix, so a packet may bind RDF to any prefix.
bool is_rdf(const xmlNode* node, std::string_view name) {
    return node->ns != nullptr && chars(node->ns->href) == kRdfNamespace &&
           chars(node->name) == name;
}

// xmlGetNsProp returns an allocated string, or null when the attribute is absent; it is copied
// before being freed. Absent and empty both give "", so has_attribute exists to tell them apart.
std::string attribute(xmlNode* node, const char* name, const char* ns) {
    xmlChar* value = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                  reinterpret_cast<const xmlChar*>(ns));
    std::string text(chars(value));
    xmlFree(value);
    return text;
}

bool has_attribute(xmlNode* node, const char* name, const char* ns) {
    return xmlHasNsProp(node, reinterpret_cast<const xmlChar*>(name),
                        reinterpret_cast<const xmlChar*>(ns)) != nullptr;
}

// Gathers the text of all descendants. The string libxml2 returns belongs to the caller, hence the
// copy and xmlFree.
std::string content(xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    std::string value(chars(text));
    xmlFree(text);
    return value;
}

// Skips the white space and comments that usually stand between elements, which libxml2 keeps as
// nodes of their own.
xmlNode* first_element(xmlNode* node) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) return child;
    }
    return nullptr;
}

// Attributes other than rdf:* and xml:* are properties (or fields) in their short form.
bool is_property_attribute(const xmlAttr* attribute) {
    // A name without a namespace cannot be an XMP property, so such attributes are left out.
    if (attribute->ns == nullptr) return false;
    const std::string_view href = chars(attribute->ns->href);
    return href != kRdfNamespace && href != kXmlNamespace;
}

void name_node(XmpNode& node, const xmlNs* ns, const xmlChar* name) {
    if (ns != nullptr) {
        node.ns = std::string(chars(ns->href));
        node.prefix = std::string(chars(ns->prefix));
    }
    node.name = std::string(chars(name));
}

// Declared ahead because it and description_fields call each other through read_element_value.
XmpNode node_of_element(xmlNode* element);

// The fields of an rdf:Description (or of a parseType="Resource" element): its attributes in
// short form and its element children.
std::vector<XmpNode> description_fields(xmlNode* description) {
    std::vector<XmpNode> fields;
    for (xmlAttr* attr = description->properties; attr != nullptr; attr = attr->next) {
        if (!is_property_attribute(attr)) continue;
        XmpNode field;
        name_node(field, attr->ns, attr->name);
        field.text = content(reinterpret_cast<xmlNode*>(attr));
        fields.push_back(std::move(field));
    }
    for (xmlNode* child = description->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) fields.push_back(node_of_element(child));
    }
    return fields;
}

// Tries the ways RDF can write a value in turn, and the first that matches decides: rdf:resource,
// parseType="Resource", no child element, an array, then a structure. Text beside child elements
// is ignored.
void read_element_value(XmpNode& node, xmlNode* element) {
    if (has_attribute(element, "resource", kRdfNamespace)) {
        node.text = attribute(element, "resource", kRdfNamespace);
        return;
    }
    if (attribute(element, "parseType", kRdfNamespace) == "Resource") {
        node.form = XmpNode::Form::structure;
        node.children = description_fields(element);
        return;
    }
    xmlNode* inner = first_element(element);
    if (inner == nullptr) {
        // An element without children can still carry fields as attributes, which makes it a
        // structure. With none it is a simple value, possibly empty.
        std::vector<XmpNode> fields = description_fields(element);
        if (fields.empty()) {
            node.text = content(element);
        } else {
            node.form = XmpNode::Form::structure;
            node.children = std::move(fields);
        }
        return;
    }
    if (is_rdf(inner, "Bag") || is_rdf(inner, "Seq") || is_rdf(inner, "Alt")) {
        node.form = XmpNode::Form::array;
        node.array_kind = std::string(chars(inner->name));
        for (xmlNode* item = inner->children; item != nullptr; item = item->next) {
            // Each child element becomes an item, whatever its name, and items may themselves be
            // arrays or structures.
            if (item->type == XML_ELEMENT_NODE) node.children.push_back(node_of_element(item));
        }
        return;
    }
    // Fields normally sit inside an rdf:Description; when it is absent, the element's own
    // attributes and children are taken as the fields.
    xmlNode* holder = is_rdf(inner, "Description") ? inner : element;
    std::vector<XmpNode> fields = description_fields(holder);
    for (const XmpNode& field : fields) {
        // A qualified simple value: rdf:value holds the value, the rest are qualifiers.
        if (field.ns == kRdfNamespace && field.name == "value") {
            node.text = field.text;
            return;
        }
    }
    node.form = XmpNode::Form::structure;
    node.children = std::move(fields);
}

XmpNode node_of_element(xmlNode* element) {
    XmpNode node;
    // An rdf:li is array syntax and not a property, so items keep an empty namespace, prefix and
    // name.
    if (!is_rdf(element, "li")) name_node(node, element->ns, element->name);
    if (has_attribute(element, "lang", kXmlNamespace)) {
        // Kept apart from `lang` because an empty xml:lang is still present, and presence is what
        // a Lang Alt is tested for.
        node.has_lang = true;
        node.lang = attribute(element, "lang", kXmlNamespace);
    }
    read_element_value(node, element);
    return node;
}

// Visits an element, then its descendants, then its next sibling, so the first rdf:RDF in document
// order is found even inside a wrapper element.
xmlNode* find_rdf_root(xmlNode* node) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (is_rdf(node, "RDF")) return node;
        if (xmlNode* found = find_rdf_root(node->children)) return found;
    }
    return nullptr;
}

// Counts the digits from `at` on; at the end of the text it gives 0, so callers may pass the
// position just after the last character.
std::size_t digits_at(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end - at;
}

// Returns a length, 1 or 0, which callers use directly as the position of the first digit.
std::size_t sign_at(std::string_view text, std::size_t at) {
    return at < text.size() && (text[at] == '+' || text[at] == '-') ? 1 : 0;
}

bool is_integer(std::string_view text) {
    const std::size_t sign = sign_at(text, 0);
    const std::size_t count = digits_at(text, sign);
    // "+12" has sign 1 and count 2, which makes its size of 3. "+" has no digit, and "12a" leaves
    // a character over.
    return count > 0 && sign + count == text.size();
}

// 12, 12.5, 12. or .5, signed or not.
bool is_real(std::string_view text) {
    std::size_t at = sign_at(text, 0);
    const std::size_t whole = digits_at(text, at);
    at += whole;
    // No point follows, so there must be digits before: this refuses "" and "-".
    if (at == text.size()) return whole > 0;
    if (text[at] != '.') return false;
    const std::size_t fraction = digits_at(text, at + 1);
    // For ".5" whole is 0 and fraction is 1, and 0 + 1 + 1 equals the size. "." has no digit on
    // either side and fails.
    return whole + fraction > 0 && at + 1 + fraction == text.size();
}

// Splits at the first slash; in "1/2/3" the second half is "2/3", which is no integer.
bool is_rational(std::string_view text) {
    const std::size_t slash = text.find('/');
    return slash != std::string_view::npos && is_integer(text.substr(0, slash)) &&
           is_integer(text.substr(slash + 1));
}

// "DDD,MM,SSk" or "DDD,MM.mmk", k one of N, S, E, W.
bool is_gps_coordinate(std::string_view text) {
    if (text.empty() || std::string_view("NSEW").find(text.back()) == std::string_view::npos) {
        return false;
    }
    // With the letter gone, "51,30,12N" has 8 characters: 2 degree digits put the minutes at 3,
    // their 2 digits put the mark at 5, and 2 digits of seconds end at 3 + 2 + 1 + 2 = 8.
    text.remove_suffix(1);
    const std::size_t degrees = digits_at(text, 0);
    if (degrees < 1 || degrees > 3 || degrees >= text.size() || text[degrees] != ',') return false;
    const std::size_t at = degrees + 1;
    const std::size_t minutes = digits_at(text, at);
    if (minutes < 1 || minutes > 2 || at + minutes >= text.size()) return false;
    const char mark = text[at + minutes];
    const std::size_t rest = digits_at(text, at + minutes + 1);
    // After a comma come one or two digits of seconds; after a point, one or more digits of
    // decimal minutes. Another mark fails.
    const bool fits = mark == ',' ? rest >= 1 && rest <= 2 : mark == '.' && rest >= 1;
    return fits && at + minutes + 1 + rest == text.size();
}

// The simple types and the form their text must have; the textual ones accept any text.
bool simple_type_text(std::string_view type, const std::string& text, bool& known) {
    // An unknown type also returns true, with `known` false, so callers must look at `known`
    // before relying on the result.
    known = true;
    if (type == "Integer") return is_integer(text);
    if (type == "Real") return is_real(text);
    if (type == "Rational") return is_rational(text);
    if (type == "Date") return xmp_date_instant(text).has_value();
    if (type == "GPSCoordinate") return is_gps_coordinate(text);
    if (type == "Boolean") return text == "True" || text == "False";
    static constexpr std::string_view kTextual[] = {
        "Text", "ProperName", "AgentName", "Locale", "MIMEType",   "RenditionClass",
        "URI",  "URL",        "XPath",     "GUID",   "FrameCount", "FrameRate"};
    for (std::string_view textual : kTextual) {
        // Textual names match in any letter case, unlike the names above. The size test refuses
        // longer names that merely begin with one, such as "Textual".
        if (strncasecmp(type.data(), textual.data(), textual.size()) == 0 &&
            type.size() == textual.size()) {
            return true;
        }
    }
    known = false;
    return true;
}

bool array_type(std::string_view type, std::string_view& kind, std::string_view& item) {
    for (std::string_view prefix : {"Bag ", "Seq ", "Alt "}) {
        // The three prefixes are four characters long, the blank included. "Bag Closed Choice of
        // Text" gives kind "Bag" and item "Text", both views into `type` or what it refers to;
        // without a match they are left untouched.
        if (type.substr(0, 4) == prefix) {
            kind = type.substr(0, 3);
            item = base_value_type(type.substr(4));
            return true;
        }
    }
    return false;
}

const char* form_name(XmpNode::Form form) {
    switch (form) {
        case XmpNode::Form::simple:
            return "a simple value";
        case XmpNode::Form::array:
            return "an array";
        case XmpNode::Form::structure:
            return "a structure";
    }
    return "a value";
}

// Each field present must belong to the type and fit its own type. Fields that are absent are no
// fault.
bool has_struct_type(const XmpNode& value, const XmpStructType& type, const XmpStructTypes& structs,
                     std::string& why) {
    if (value.form != XmpNode::Form::structure) {
        why = std::string("a structure expected, ") + form_name(value.form) + " found";
        return false;
    }
    for (const XmpNode& field : value.children) {
        const auto found = type.fields.find(field.name);
        if (field.ns != type.ns || found == type.fields.end()) {
            why = "field " + field.prefix + ":" + field.name + " is not one of the structure's";
            return false;
        }
        if (!has_value_type(field, found->second, structs, why)) {
            // Prepended as the recursion unwinds, so the outermost field comes first: a bad b:y
            // inside a:x reads "a:x: b:y: ...".
            why = field.prefix + ":" + field.name + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace

// Joins the properties of all top-level descriptions in document order, repeated ones included. A
// packet that is not valid, or has no rdf:RDF, gives an empty list; has_rdf_root distinguishes
// that from RDF without properties.
std::vector<XmpNode> xmp_properties(const XmpPacket& packet) {
    std::vector<XmpNode> properties;
    if (!packet.valid()) return properties;
    xmlNode* rdf = find_rdf_root(xmlDocGetRootElement(packet.document()));
    if (rdf == nullptr) return properties;
    for (xmlNode* child = rdf->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !is_rdf(child, "Description")) continue;
        for (XmpNode& field : description_fields(child)) properties.push_back(std::move(field));
    }
    return properties;
}

bool has_rdf_root(const XmpPacket& packet) {
    return packet.valid() && find_rdf_root(xmlDocGetRootElement(packet.document())) != nullptr;
}

std::string xpacket_header(const XmpPacket& packet) {
    if (!packet.valid()) return {};
    // Walks the document's top level, because the xpacket instructions stand beside the root
    // element and not within it.
    for (xmlNode* node = packet.document()->children; node != nullptr; node = node->next) {
        if (node->type == XML_PI_NODE && chars(node->name) == "xpacket") {
            const std::string text = content(node);
            // Looks for "begin" because the closing instruction has the same target. The text
            // returned is what follows the target name.
            if (text.find("begin") != std::string::npos) return text;
        }
    }
    return {};
}

// Removes one prefix at most: "Closed Choice of Text" gives "Text". No prefix here begins with
// another, so their order does not matter.
std::string_view base_value_type(std::string_view type) {
    for (std::string_view prefix : {"Closed Choice of ", "Open Choice of ", "Choice of "}) {
        if (type.substr(0, prefix.size()) == prefix) return type.substr(prefix.size());
    }
    return type;
}

bool is_known_value_type(std::string_view type, const XmpStructTypes& structs) {
    type = base_value_type(type);
    if (type == "Lang Alt") return true;
    std::string_view kind;
    std::string_view item;
    if (array_type(type, kind, item)) return is_known_value_type(item, structs);
    bool known = false;
    (void)simple_type_text(type, std::string(), known);
    // The call above passes empty text because just its `known` flag is wanted; whether the text
    // fits plays no part.
    return known || structs.find(type) != structs.end();
}

// Arrays, structures and simple values each have their own test, and `why` is written when one
// fails. A type of "Seq Integer" checks for a Seq, then calls this again with "Integer" for each
// item.
bool has_value_type(const XmpNode& value, std::string_view type, const XmpStructTypes& structs,
                    std::string& why) {
    type = base_value_type(type);
    std::string_view kind;
    std::string_view item;
    if (type == "Lang Alt") {
        // A Lang Alt is checked as an Alt of Text whose items must also carry xml:lang.
        kind = "Alt";
        item = "Text";
    } else if (!array_type(type, kind, item)) {
        // Structure types are looked up before the simple ones, so a definition in `structs`
        // prevails over a simple type of the same name.
        if (const auto found = structs.find(type); found != structs.end()) {
            return has_struct_type(value, found->second, structs, why);
        }
        bool known = false;
        const bool fits = simple_type_text(type, value.text, known);
        // A type nobody defines cannot be checked, so the value is accepted; is_known_value_type
        // is the function that finds undefined names.
        if (!known) return true;
        // The form comes before the text, so an array given for an Integer is described as an
        // array and not as bad text.
        if (value.form != XmpNode::Form::simple) {
            why = std::string(type) + " expected, " + form_name(value.form) + " found";
            return false;
        }
        if (!fits) why = "\"" + value.text + "\" is no " + std::string(type);
        return fits;
    }
    if (value.form != XmpNode::Form::array || value.array_kind != kind) {
        why = std::string(type) + " expected, " +
              (value.form == XmpNode::Form::array ? "an rdf:" + value.array_kind
                                                  : std::string(form_name(value.form))) +
              " found";
        return false;
    }
    // An empty array has no item to refuse and passes once its kind is right.
    for (const XmpNode& element : value.children) {
        if (type == "Lang Alt" && !element.has_lang) {
            why = "an item of a Lang Alt without xml:lang";
            return false;
        }
        if (!has_value_type(element, item, structs, why)) return false;
    }
    return true;
}

}  // namespace pravel
