/*
 * Compares the document information dictionary with the XMP properties that repeat it and returns
 * the entries that do not match. A fixed table pairs the two sides. For an entry that is present,
 * the first property of the same namespace and name is reduced to one string and compared as text
 * or as an instant.
 */
#include "verify/info_agreement.h"

#include "verify/date_forms.h"
#include "verify/xmp_schemas.h"
#include "verify/xmp_values.h"

namespace pravel {

namespace {

enum class Compare { text, date };

struct Pairing {
    const char* entry;
    const char* ns;
    const char* name;
    const char* property;
    Compare compare;
};

constexpr Pairing kPairings[] = {
    {"Title", kDcNamespace, "title", "dc:title", Compare::text},
    {"Author", kDcNamespace, "creator", "dc:creator", Compare::text},
    {"Subject", kDcNamespace, "description", "dc:description", Compare::text},
    {"Keywords", kPdfNamespace, "Keywords", "pdf:Keywords", Compare::text},
    {"Creator", kXmpNamespace, "CreatorTool", "xmp:CreatorTool", Compare::text},
    {"Producer", kPdfNamespace, "Producer", "pdf:Producer", Compare::text},
    {"CreationDate", kXmpNamespace, "CreateDate", "xmp:CreateDate", Compare::date},
    {"ModDate", kXmpNamespace, "ModifyDate", "xmp:ModifyDate", Compare::date},
};

// The value an Info entry is compared with: the x-default item of a Lang Alt, the only item
// of dc:creator, the text of a simple value.
std::optional<std::string> comparable_value(const XmpNode& node, const Pairing& pairing) {
    if (node.form == XmpNode::Form::simple) return node.text;
    if (node.form != XmpNode::Form::array || node.children.empty()) return std::nullopt;
    if (std::string_view(pairing.entry) == "Author") {
        // Several creators cannot be matched to the one Author string, and having no value counts
        // as disagreement in agrees.
        if (node.children.size() != 1) return std::nullopt;
        return node.children.front().text;
    }
    for (const XmpNode& item : node.children) {
        if (item.lang == "x-default") return item.text;
    }
    // Without an x-default item the first one stands in: of items marked de and en, in that order,
    // the de text is taken.
    return node.children.front().text;
}

bool agrees(const std::string& info_value, const std::optional<std::string>& xmp_value,
            Compare compare) {
    if (!xmp_value) return false;
    if (compare == Compare::text) return info_value == *xmp_value;
    const std::optional<long long> left = pdf_date_instant(info_value);
    const std::optional<long long> right = xmp_date_instant(*xmp_value);
    // Both dates must parse; two unreadable ones do not agree, even if their text is the same.
    return left && right && *left == *right;
}

}  // namespace

std::vector<InfoDisagreement> info_xmp_disagreements(QPDFObjectHandle info, const XmpPacket& xmp) {
    std::vector<InfoDisagreement> found;
    if (!info.isDictionary()) return found;
    const std::vector<XmpNode> properties = xmp_properties(xmp);
    for (const Pairing& pairing : kPairings) {
        QPDFObjectHandle entry = info.getKey(std::string("/") + pairing.entry);
        if (entry.isNull()) continue;
        // An entry that is no text string (a stream, a number) agrees with no property.
        const bool text = entry.isString();
        // Filled in before the comparison, so that a mismatch can be moved into the result as it
        // is. xmp_value stays empty if the loop below finds no property.
        InfoDisagreement disagreement{
            pairing.entry, pairing.property,
            text ? entry.getUTF8Value() : std::string("no text string but ") + entry.getTypeName(),
            std::nullopt};
        for (const XmpNode& node : properties) {
            if (node.ns == pairing.ns && node.name == pairing.name) {
                disagreement.xmp_value = comparable_value(node, pairing);
                break;
            }
        }
        // text is asked first, because for other types info_value holds a description of the type,
        // not the entry's value.
        if (!text || !agrees(disagreement.info_value, disagreement.xmp_value, pairing.compare)) {
            found.push_back(std::move(disagreement));
        }
    }
    return found;
}

}  // namespace pravel
