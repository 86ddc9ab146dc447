#include "verify/info_agreement.h"

#include <regex>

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

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long days_from_civil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

int number(const std::ssub_match& part, int fallback) {
    return part.matched ? std::stoi(part.str()) : fallback;
}

std::optional<long long> instant(const std::smatch& m, std::size_t zone) {
    const int month = number(m[2], 1);
    const int day = number(m[3], 1);
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    long long seconds = days_from_civil(number(m[1], 1970), month, day) * 86400LL +
                        number(m[4], 0) * 3600LL + number(m[5], 0) * 60LL + number(m[6], 0);
    if (m[zone].matched && m[zone].str() != "Z") {
        const long long offset = number(m[zone + 1], 0) * 3600LL + number(m[zone + 2], 0) * 60LL;
        seconds += m[zone].str() == "-" ? offset : -offset;
    }
    return seconds;
}

// The value an Info entry is compared with: the x-default item of a Lang Alt, the only item
// of dc:creator, the text of a simple value.
std::optional<std::string> comparable_value(const XmpNode& node, const Pairing& pairing) {
    if (node.form == XmpNode::Form::simple) return node.text;
    if (node.form != XmpNode::Form::array || node.children.empty()) return std::nullopt;
    if (std::string_view(pairing.entry) == "Author") {
        if (node.children.size() != 1) return std::nullopt;
        return node.children.front().text;
    }
    for (const XmpNode& item : node.children) {
        if (item.lang == "x-default") return item.text;
    }
    return node.children.front().text;
}

bool agrees(const std::string& info_value, const std::optional<std::string>& xmp_value,
            Compare compare) {
    if (!xmp_value) return false;
    if (compare == Compare::text) return info_value == *xmp_value;
    const std::optional<long long> left = pdf_date_instant(info_value);
    const std::optional<long long> right = xmp_date_instant(*xmp_value);
    return left && right && *left == *right;
}

// Both forms put the zone in groups 7 (Z), 8 (sign), 9 (hours) and 10 (minutes).
std::optional<long long> zoned_instant(const std::smatch& m) {
    return m[7].matched ? instant(m, 7) : instant(m, 8);
}

}  // namespace

std::optional<long long> pdf_date_instant(std::string_view text) {
    // "Z'" (a lone apostrophe after Z, as the office writes it) names UTC all the same.
    static const std::regex form(
        R"(D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:(Z)(?:00'?(?:00'?)?)?'?|([+-])(\d{2})'?(?:(\d{2})'?)?)?\s*)");
    std::smatch m;
    const std::string value(text);
    if (!std::regex_match(value, m, form)) return std::nullopt;
    return zoned_instant(m);
}

std::optional<long long> xmp_date_instant(std::string_view text) {
    static const std::regex form(
        R"((\d{4})(?:-(\d{2})(?:-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:(Z)|([+-])(\d{2}):(\d{2}))?)?)?)?)");
    std::smatch m;
    const std::string value(text);
    if (!std::regex_match(value, m, form)) return std::nullopt;
    return zoned_instant(m);
}

std::vector<InfoDisagreement> info_xmp_disagreements(QPDFObjectHandle info, const XmpPacket& xmp) {
    std::vector<InfoDisagreement> found;
    if (!info.isDictionary()) return found;
    const std::vector<XmpNode> properties = xmp_properties(xmp);
    for (const Pairing& pairing : kPairings) {
        QPDFObjectHandle entry = info.getKey(std::string("/") + pairing.entry);
        if (!entry.isString()) continue;
        InfoDisagreement disagreement{pairing.entry, pairing.property, entry.getUTF8Value(),
                                      std::nullopt};
        for (const XmpNode& node : properties) {
            if (node.ns == pairing.ns && node.name == pairing.name) {
                disagreement.xmp_value = comparable_value(node, pairing);
                break;
            }
        }
        if (!agrees(disagreement.info_value, disagreement.xmp_value, pairing.compare)) {
            found.push_back(std::move(disagreement));
        }
    }
    return found;
}

}  // namespace pravel
