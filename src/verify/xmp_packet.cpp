#include "verify/xmp_packet.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace pravel {

namespace {

bool in_namespace(const xmlNs* ns, std::string_view uri) {
    return ns != nullptr && ns->href != nullptr && uri == reinterpret_cast<const char*>(ns->href);
}

bool named(const xmlChar* name, std::string_view wanted) {
    return name != nullptr && wanted == reinterpret_cast<const char*>(name);
}

std::string text_of(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Depth-first search for the property below `node`.
std::optional<std::string> find_property(xmlNode* node, std::string_view ns,
                                         std::string_view name) {
    for (xmlNode* child = node; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (named(child->name, "Description") && in_namespace(child->ns, kRdfNamespace)) {
            for (xmlAttr* attribute = child->properties; attribute; attribute = attribute->next) {
                if (named(attribute->name, name) && in_namespace(attribute->ns, ns)) {
                    return text_of(reinterpret_cast<xmlNode*>(attribute));
                }
            }
        }
        if (named(child->name, name) && in_namespace(child->ns, ns)) return text_of(child);
        if (std::optional<std::string> found = find_property(child->children, ns, name)) {
            return found;
        }
    }
    return std::nullopt;
}

void ignore_message(void* /*context*/, const char* /*format*/, ...) {}

// XMP admits UTF-8, UTF-16 and UTF-32. libxml2 detects the first two by itself but not UTF-32,
// which must be named to it: by its byte order mark, or by the packet's first character '<'.
const char* utf32_encoding(const std::string& text) {
    const std::string_view start(text.data(), std::min<std::size_t>(text.size(), 4));
    if (start == std::string_view("\xFF\xFE\0\0", 4) ||
        start == std::string_view("\0\0\xFE\xFF", 4)) {
        return "UTF-32";
    }
    if (start == std::string_view("<\0\0\0", 4)) return "UTF-32LE";
    if (start == std::string_view("\0\0\0<", 4)) return "UTF-32BE";
    return nullptr;
}

}  // namespace

XmpPacket::XmpPacket(const std::string& text) {
    // libxml2 sets up its globals once, before packets are parsed on several threads at once.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    // A packet's faults are the verdict's to tell, not lines on the program's standard error;
    // libxml2 keeps its error handlers per thread.
    xmlSetGenericErrorFunc(nullptr, ignore_message);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // XML_PARSE_NONET and no XML_PARSE_NOENT/DTDLOAD: a packet never reaches the network or the
    // file system.
    m_doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, utf32_encoding(text),
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (m_doc == nullptr) {
        const xmlError* last = xmlGetLastError();
        m_error = last != nullptr && last->message != nullptr ? last->message : "not well-formed";
        while (!m_error.empty() && m_error.back() == '\n') m_error.pop_back();
    }
}

XmpPacket::~XmpPacket() {
    if (m_doc != nullptr) xmlFreeDoc(m_doc);
}

std::optional<std::string> XmpPacket::property(std::string_view ns, std::string_view name) const {
    if (m_doc == nullptr) return std::nullopt;
    return find_property(xmlDocGetRootElement(m_doc), ns, name);
}

}  // namespace pravel
