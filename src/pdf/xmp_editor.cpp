/*
 * Reads and changes an XMP packet as a libxml2 tree that the editor owns from construction to
 * destruction. Properties are found by namespace URI and local name, whatever prefix the packet
 * uses, and in both forms RDF allows: an attribute of an rdf:Description or an element inside it.
 * Setting a property first removes it everywhere, then writes it as an element, so one value
 * remains. Whole descriptions and PDF/A extension schemas are parsed as fragments and copied in.
 * Nothing is serialized until text() wraps the tree as a packet.
 */
#include "pdf/xmp_editor.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <stdexcept>

namespace pravel {

namespace {

constexpr const char* kRdf = kRdfNamespace;
constexpr const char* kExtension = kPdfaExtensionNamespace;
constexpr const char* kSchema = kPdfaSchemaNamespace;
constexpr const char* kEmptyPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";

// libxml2 reads up to a terminating NUL, which a string_view does not promise; callers therefore
// pass literals or a std::string that outlives the call.
const xmlChar* xml(std::string_view text) { return reinterpret_cast<const xmlChar*>(text.data()); }

// Also serves attributes cast to xmlNode: xmlAttr begins with the same fields, through `ns`. A
// node without a namespace never matches.
bool is(const xmlNode* node, std::string_view ns, std::string_view name) {
    return node != nullptr && node->name != nullptr && node->ns != nullptr &&
           node->ns->href != nullptr && name == reinterpret_cast<const char*>(node->name) &&
           ns == reinterpret_cast<const char*>(node->ns->href);
}

bool is_element(const xmlNode* node, std::string_view ns, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && is(node, ns, name);
}

// xmlNodeGetContent returns an allocated copy that must be freed here; a null result becomes an
// empty string.
std::string text_of(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Null when the text is not well-formed; otherwise the caller owns the document and must free it.
// Blank nodes are dropped so that text() can indent the tree afresh.
_xmlDoc* parsed(const std::string& text) {
    // XML_PARSE_NONET and no XML_PARSE_NOENT/DTDLOAD: a packet never reaches the network or the
    // file system.
    return xmlReadMemory(
        text.data(), static_cast<int>(text.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS);
}

// Searches `node`, its following siblings and everything below them, depth first; passing a node's
// `children` keeps the search inside that node.
xmlNode* find_element(xmlNode* node, std::string_view ns, std::string_view name) {
    for (xmlNode* child = node; child != nullptr; child = child->next) {
        if (is_element(child, ns, name)) return child;
        if (xmlNode* found = find_element(child->children, ns, name)) return found;
    }
    return nullptr;
}

// Only direct children of rdf:RDF, gathered into a vector first, so that callers can unlink a
// description while they loop.
std::vector<xmlNode*> descriptions(xmlNode* rdf) {
    std::vector<xmlNode*> found;
    for (xmlNode* child = rdf != nullptr ? rdf->children : nullptr; child; child = child->next) {
        if (is_element(child, kRdf, "Description")) found.push_back(child);
    }
    return found;
}

// Looks only at declarations on the node itself, not at those inherited from rdf:RDF or above.
bool declares(const xmlNode* node, std::string_view ns) {
    for (const xmlNs* declared = node->nsDef; declared != nullptr; declared = declared->next) {
        if (declared->href != nullptr && ns == reinterpret_cast<const char*>(declared->href)) {
            return true;
        }
    }
    return false;
}

// The items of a property element: the rdf:li of its Alt, Seq or Bag, or its own text.
std::vector<std::string> items_of(xmlNode* property) {
    for (xmlNode* child = property->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        std::vector<std::string> items;
        for (xmlNode* li = child->children; li != nullptr; li = li->next) {
            if (is_element(li, kRdf, "li")) items.push_back(text_of(li));
        }
        // The first child element decides: it is taken as the container, and one without rdf:li
        // gives an empty list.
        return items;
    }
    return {text_of(property)};
}

}  // namespace

// A packet that does not parse or has no rdf:RDF is replaced by the empty one, so the other
// methods can use rdf() without a null check.
XmpEditor::XmpEditor(const std::string& packet) {
    if (!packet.empty()) m_doc = parsed(packet);
    if (m_doc != nullptr && rdf() == nullptr) {
        xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }
    if (m_doc == nullptr) m_doc = parsed(kEmptyPacket);
}

XmpEditor::~XmpEditor() { xmlFreeDoc(m_doc); }

xmlNode* XmpEditor::rdf() const { return find_element(xmlDocGetRootElement(m_doc), kRdf, "RDF"); }

// The first match in document order of the descriptions wins, and within one description an
// attribute comes before an element.
std::vector<std::string> XmpEditor::values(const XmpName& name) const {
    for (xmlNode* description : descriptions(rdf())) {
        for (xmlAttr* attribute = description->properties; attribute; attribute = attribute->next) {
            if (is(reinterpret_cast<xmlNode*>(attribute), name.ns, name.name)) {
                return {text_of(reinterpret_cast<xmlNode*>(attribute))};
            }
        }
        for (xmlNode* child = description->children; child != nullptr; child = child->next) {
            if (is_element(child, name.ns, name.name)) return items_of(child);
        }
    }
    return {};
}

// Nothing when the property is absent or its list has no items; a property present with no text
// gives an empty string.
std::optional<std::string> XmpEditor::value(const XmpName& name) const {
    const std::vector<std::string> all = values(name);
    if (all.empty()) return std::nullopt;
    return all.front();
}

void XmpEditor::remove(const XmpName& name) {
    for (xmlNode* description : descriptions(rdf())) {
        for (xmlAttr* attribute = description->properties; attribute != nullptr;) {
            // Read before the removal, which frees the attribute; the element loop below does the
            // same.
            xmlAttr* next = attribute->next;
            if (is(reinterpret_cast<xmlNode*>(attribute), name.ns, name.name)) {
                xmlRemoveProp(attribute);
            }
            attribute = next;
        }
        for (xmlNode* child = description->children; child != nullptr;) {
            xmlNode* next = child->next;
            if (is_element(child, name.ns, name.name)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            }
            child = next;
        }
    }
}

// Reuses the first description that declares the namespace, under whatever prefix, so related
// properties stay together; `prefix` counts only when a new one is made.
xmlNode* XmpEditor::description_for(std::string_view ns, std::string_view prefix) {
    for (xmlNode* description : descriptions(rdf())) {
        if (declares(description, ns)) return description;
    }
    xmlNode* description = xmlNewChild(rdf(), rdf()->ns, xml("Description"), nullptr);
    xmlNewNsProp(description, rdf()->ns, xml("about"), xml(""));
    xmlNewNs(description, xml(std::string(ns)), xml(std::string(prefix)));
    return description;
}

// Items beyond the first are written only for seq and bag: {"a", "b"} becomes two rdf:li there,
// but just "a" as simple or alt. A simple property with no items is written as an empty element.
void XmpEditor::set(const XmpName& name, XmpForm form, const std::vector<std::string>& items) {
    remove(name);
    xmlNode* description = description_for(name.ns, name.prefix);
    xmlNs* ns = xmlSearchNsByHref(m_doc, description, xml(std::string(name.ns)));
    const std::string element_name(name.name);
    if (form == XmpForm::simple) {
        // xmlNewTextChild escapes the text, so a value such as "A & B" stays well-formed;
        // xmlNewChild would read the ampersand as the start of an entity.
        xmlNewTextChild(description, ns, xml(element_name),
                        xml(items.empty() ? std::string() : items.front()));
        return;
    }
    xmlNode* property = xmlNewChild(description, ns, xml(element_name), nullptr);
    const char* container = form == XmpForm::alt ? "Alt" : form == XmpForm::seq ? "Seq" : "Bag";
    xmlNode* list = xmlNewChild(property, rdf()->ns, xml(container), nullptr);
    for (const std::string& item : items) {
        xmlNode* li = xmlNewTextChild(list, rdf()->ns, xml("li"), xml(item));
        if (form == XmpForm::alt) {
            // A language alternative needs its default entry marked x-default; it is the only one
            // written.
            xmlNodeSetLang(li, xml("x-default"));
            break;
        }
    }
}

// Replaces each description that declares `ns` as a whole, including properties of other
// namespaces in it. The fragment is parsed first, so malformed input throws before the tree
// changes.
void XmpEditor::put_description(std::string_view ns, const std::string& description) {
    _xmlDoc* fragment = parsed(description);
    if (fragment == nullptr) throw std::runtime_error("an XMP description is not well-formed");
    for (xmlNode* existing : descriptions(rdf())) {
        if (!declares(existing, ns)) continue;
        xmlUnlinkNode(existing);
        xmlFreeNode(existing);
    }
    // The copy belongs to m_doc, so the fragment can be freed at once; xmlReconciliateNs then
    // makes its namespace references point to declarations within this tree.
    xmlNode* copy = xmlDocCopyNode(xmlDocGetRootElement(fragment), m_doc, 1);
    xmlFreeDoc(fragment);
    xmlAddChild(rdf(), copy);
    xmlReconciliateNs(m_doc, copy);
}

// Adds one rdf:li to the bag of extension schemas, first removing entries whose namespaceURI is
// `ns`, so that putting the same schema twice leaves one entry.
void XmpEditor::put_extension_schema(std::string_view ns, const std::string& schema) {
    _xmlDoc* fragment = parsed(schema);
    if (fragment == nullptr) throw std::runtime_error("an XMP schema is not well-formed");
    xmlNode* bag = nullptr;
    for (xmlNode* description : descriptions(rdf())) {
        if (xmlNode* schemas = find_element(description->children, kExtension, "schemas")) {
            bag = find_element(schemas->children, kRdf, "Bag");
            if (bag != nullptr) break;
        }
    }
    // No description has a bag yet: build the schemas element and its bag, in a description that
    // already declares the extension namespace if there is one.
    if (bag == nullptr) {
        xmlNode* description = description_for(kExtension, "pdfaExtension");
        xmlNs* extension = xmlSearchNsByHref(m_doc, description, xml(kExtension));
        xmlNode* schemas = xmlNewChild(description, extension, xml("schemas"), nullptr);
        bag = xmlNewChild(schemas, rdf()->ns, xml("Bag"), nullptr);
    }
    for (xmlNode* li = bag->children; li != nullptr;) {
        xmlNode* next = li->next;
        xmlNode* uri = find_element(li->children, kSchema, "namespaceURI");
        if (uri != nullptr && text_of(uri) == ns) {
            xmlUnlinkNode(li);
            xmlFreeNode(li);
        }
        li = next;
    }
    xmlNode* copy = xmlDocCopyNode(xmlDocGetRootElement(fragment), m_doc, 1);
    xmlFreeDoc(fragment);
    xmlAddChild(bag, copy);
    xmlReconciliateNs(m_doc, copy);
}

// Dumps from the root element, not the document, so no XML declaration lands inside the packet
// wrapper.
std::string XmpEditor::text() const {
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, m_doc, xmlDocGetRootElement(m_doc), 0, 1);
    std::string body(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    // Room for a later change in place, as XMP writers leave it.
    std::string padding;
    // 20 lines of 99 spaces and a newline make 2000 bytes; the closing end="w" marks the packet as
    // writable in place.
    for (int line = 0; line < 20; ++line) padding += std::string(99, ' ') + "\n";
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + body + "\n" +
           padding + "<?xpacket end=\"w\"?>";
}

}  // namespace pravel
