/*
 * Checks a PDF's logical structure: the catalog's marking entries, marked content, role map,
 * structure types and languages. check_logical_structure drives it and, without a StructTreeRoot
 * dictionary, stops after the catalog and content checks. Otherwise a StructureWalk flattens the
 * tree into one list of elements, which the type and language checks read, while the role map
 * check uses the map the walk kept. For PDF/UA the same list then goes to
 * check_universal_structure.
 */
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "verify/content_walk.h"
#include "verify/rule_choice.h"
#include "verify/rule_groups.h"
#include "verify/tagged_checks.h"

namespace pravel {

namespace {

// How deep the structure tree and role map chains are followed: a malformed file may loop or
// nest without end, and a check must neither hang nor exhaust the stack.
constexpr int kMaxDepth = 256;
constexpr int kMaxRoleSteps = 64;
// The depth limit does not bound a wide tree, so the number of elements is capped too; the walk
// ignores whatever lies beyond.
constexpr std::size_t kMaxElements = 500000;

// Built once, on the first call. Names are compared with case and without their slash.
const std::set<std::string>& standard_types() {
    static const std::set<std::string> kTypes = {
        "Document", "Part",    "Art",   "Sect",      "Div",     "BlockQuote", "Caption",
        "TOC",      "TOCI",    "Index", "NonStruct", "Private", "P",          "H",
        "H1",       "H2",      "H3",    "H4",        "H5",      "H6",         "L",
        "LI",       "Lbl",     "LBody", "Table",     "TR",      "TH",         "TD",
        "THead",    "TBody",   "TFoot", "Span",      "Quote",   "Note",       "Reference",
        "BibEntry", "Code",    "Link",  "Annot",     "Ruby",    "RB",         "RT",
        "RP",       "Warichu", "WT",    "WP",        "Figure",  "Formula",    "Form"};
    return kTypes;
}

bool is_standard(const std::string& type) { return standard_types().count(type) != 0; }

// A language identifier: a primary tag of letters and subtags of letters and digits, each
// of one to eight characters; the empty string means "unknown" and is allowed.
bool language_tag(const std::string& value) {
    if (value.empty()) return true;
    std::size_t start = 0;
    bool first = true;
    // start may equal the size: that is the empty part after a trailing hyphen, so "en-" fails on
    // length 0. For "en", end is 2, start becomes 3 and the loop ends.
    while (start <= value.size()) {
        std::size_t end = value.find('-', start);
        if (end == std::string::npos) end = value.size();
        const std::size_t length = end - start;
        if (length == 0 || length > 8) return false;
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(value[i]);
            // Digits are accepted from the second part on: "es-419" passes, "e1" and "en_US" fail.
            if (!std::isalpha(c) && (first || !std::isdigit(c))) return false;
        }
        first = false;
        start = end + 1;
    }
    return true;
}

using tagged::StructElement;
using tagged::StructElements;

// Walks the structure tree once, in the constructor, into a flat list linked by indices. The role
// map has to be stored before the walk begins, because each element's type is resolved as it is
// added.
class StructureWalk {
  public:
    explicit StructureWalk(QPDFObjectHandle root) {
        QPDFObjectHandle map = root.getKey("/RoleMap");
        if (map.isDictionary()) m_roles = map;
        walk_kids(root.getKey("/K"), -1, 0);
    }

    [[nodiscard]] const StructElements& elements() const { return m_elements; }
    [[nodiscard]] const std::vector<int>& top() const { return m_top; }

    // The standard type `type` maps to; empty when the mapping loops or ends at a non-standard
    // type.
    [[nodiscard]] std::string resolve(const std::string& type) const {
        std::string current = type;
        std::set<std::string> seen;
        for (int step = 0; step < kMaxRoleSteps; ++step) {
            // Tested before the map is read, so a standard type stands for itself even if the map
            // names it. With Foo to Bar and Bar to H2, Foo gives H2; with Bar back to Foo, the
            // third step meets Foo again and gives an empty string.
            if (is_standard(current)) return current;
            if (!seen.insert(current).second) return {};
            // m_roles stays uninitialized when the root has no RoleMap dictionary; the null object
            // then ends the chain at the next test.
            QPDFObjectHandle next = m_roles.isInitialized() && m_roles.isDictionary()
                                        ? m_roles.getKey("/" + current)
                                        : QPDFObjectHandle::newNull();
            if (!next.isName()) return {};
            current = next.getName().substr(1);
        }
        return {};
    }

    [[nodiscard]] QPDFObjectHandle roles() const { return m_roles; }

  private:
    // K may hold one kid or an array of them. A missing K arrives as null, which walk_kid turns
    // away, and so the recursion ends at a leaf.
    void walk_kids(QPDFObjectHandle kids, int parent, int depth) {
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.aitems()) walk_kid(kid, parent, depth);
        } else {
            walk_kid(kids, parent, depth);
        }
    }

    void walk_kid(QPDFObjectHandle kid, int parent, int depth) {
        // Integer kids, which are marked-content identifiers, end here, as do kids beyond the
        // depth or element limit.
        if (!kid.isDictionary() || depth > kMaxDepth || m_elements.size() >= kMaxElements) {
            return;
        }
        if (kid.getKey("/Type").isNameAndEquals("/OBJR")) {
            // An object reference is not an element itself. Directly under the root there is no
            // element to hold it, so it is passed over.
            if (parent >= 0) m_elements[parent].objects.push_back(kid.getKey("/Obj"));
            return;
        }
        if (kid.getKey("/Type").isNameAndEquals("/MCR") || !kid.getKey("/S").isName()) return;
        // Object numbers identify only indirect objects, so direct kids are not entered in m_seen.
        // An indirect element met again, through a loop or a second parent, stays with the parent
        // that reached it first.
        if (kid.isIndirect() && !m_seen.insert(kid.getObjGen()).second) return;
        StructElement element;
        element.dict = kid;
        element.parent = parent;
        const std::string own = kid.getKey("/S").getName().substr(1);
        element.type = resolve(own);
        // Keeps the element in the tree under its own type; check_types reports the failed
        // mapping.
        if (element.type.empty()) element.type = own;
        // Elements refer to each other by index because adding kids may move the vector's storage.
        // If the root holds a Table with one TR, then a P, they get 0, 1 and 2: the Table's kids
        // are {1} and m_top is {0, 2}.
        const int index = static_cast<int>(m_elements.size());
        m_elements.push_back(element);
        if (parent >= 0) {
            m_elements[parent].kids.push_back(index);
        } else {
            m_top.push_back(index);
        }
        walk_kids(kid.getKey("/K"), index, depth + 1);
    }

    mutable QPDFObjectHandle m_roles;  // qpdf's getters are not const
    std::set<QPDFObjGen> m_seen;
    StructElements m_elements;
    std::vector<int> m_top;
};

// Whether following the role map from the non-standard `type` comes back to a type passed: a
// chain ends at a standard type (which readers take as it is, even when the map names it too).
bool mapping_loops(QPDFObjectHandle roles, const std::string& type) {
    std::set<std::string> seen = {type};
    for (QPDFObjectHandle next = roles.getKey("/" + type); next.isName();) {
        const std::string name = next.getName().substr(1);
        if (is_standard(name)) return false;
        // A chain through more than kMaxRoleSteps distinct names counts as circular too, which
        // bounds the loop.
        if (!seen.insert(name).second || seen.size() > kMaxRoleSteps) return true;
        next = roles.getKey("/" + name);
    }
    // A chain that stops at a missing entry is not circular; check_types reports it if an element
    // uses the type.
    return false;
}

void check_role_map(const StructureWalk& walk, RuleReport& report) {
    const Profile profile = report.profile();
    QPDFObjectHandle roles = walk.roles();
    if (!roles.isInitialized() || !roles.isDictionary()) return;
    for (const auto& key : roles.getKeys()) {
        const std::string type = key.substr(1);
        QPDFObjectHandle target = roles.getKey(key);
        const std::string where = "the role map's " + type;
        if (!is_standard(type)) {
            judge(report, rule_choice(profile, "6.8.3.4-2", "6.7.3.4-2", "7.1-6"),
                  !mapping_loops(roles, type), "no role mapping is circular", where);
            continue;
        }
        // PDF/UA-1 forbids any entry for a standard type, the office's own /TD /TD among them
        // (the conformance files count /LI /LI as one). PDF/A-2 and 3 forbid a standard type
        // mapped to a non-standard one; PDF/A-1 says nothing of it.
        const std::string mapped = target.isName() ? target.getName().substr(1) : type;
        // An entry whose target is not a name was given the type itself above, so PDF/A-2 and 3
        // accept it. For PDF/UA the result is false whatever the target.
        const bool allowed = !is_pdfua(profile) && is_standard(mapped);
        judge(report, rule_choice(profile, nullptr, "6.7.3.4-3", "7.1-7"), allowed,
              "no standard structure type is remapped", where);
    }
}

void check_types(const StructureWalk& walk, RuleReport& report) {
    const Profile profile = report.profile();
    const char* rule = rule_choice(profile, "6.8.3.4-1", "6.7.3.4-1", "7.1-5");
    for (const StructElement& element : walk.elements()) {
        // Starts from S again because element.type falls back to the unmapped name, while here an
        // empty result of resolve marks the failure.
        const std::string own = element.dict.getKey("/S").getName().substr(1);
        if (is_standard(own)) continue;
        judge(report, rule, !walk.resolve(own).empty(),
              "every non-standard structure type is mapped to a standard type",
              CheckedPdf::where(element.dict) + ": " + own);
    }
}

void check_languages(const CheckedPdf& pdf, const StructureWalk& walk, RuleReport& report) {
    const char* rule = rule_choice(report.profile(), "6.8.4-1", "6.7.4-1", "7.2-29");
    QPDFObjectHandle lang = pdf.catalog().getKey("/Lang");
    if (lang.isString()) {
        judge(report, rule, language_tag(lang.getUTF8Value()),
              "every Lang entry is a language identifier", "the catalog: " + lang.getUTF8Value());
    }
    for (const StructElement& element : walk.elements()) {
        if (!element.dict.getKey("/Lang").isString()) continue;
        const std::string value = element.dict.getKey("/Lang").getUTF8Value();
        judge(report, rule, language_tag(value), "every Lang entry is a language identifier",
              CheckedPdf::where(element.dict) + ": " + value);
    }
}

// What the content streams' marked content says: the language of each property list and, for
// PDF/UA, that real content is tagged, artifacts are not, and neither lies inside the other.
void check_marked_content(const CheckedPdf& pdf, RuleReport& report) {
    const ContentUse& use = pdf.content_use();
    // check_languages records the same rule; the texts should stay alike, as the report keeps just
    // the first description.
    const char* rule = rule_choice(report.profile(), "6.8.4-1", "6.7.4-1", "7.2-29");
    for (const auto& [lang, where] : use.marked_languages) {
        judge(report, rule, language_tag(lang), "every Lang entry is a language identifier",
              where + ": a property list's Lang " + lang);
    }
    if (!is_pdfua(report.profile())) return;
    // Named before the loops so that they count as checked when nothing is found.
    report.checked("7.1-1");
    report.checked("7.1-2");
    report.checked("7.1-3");
    for (const std::string& where : use.artifacts_in_tagged) {
        report.failed("7.1-1", "no artifact is marked inside tagged content", where);
    }
    for (const std::string& where : use.tagged_in_artifacts) {
        report.failed("7.1-2", "no tagged content is marked inside an artifact", where);
    }
    for (const std::string& where : use.unmarked_content) {
        report.failed("7.1-3", "content is either tagged or marked as an artifact", where);
    }
}

}  // namespace

void check_logical_structure(const CheckedPdf& pdf, RuleReport& report) {
    const Profile profile = report.profile();
    if (!needs_structure(profile)) return;
    QPDFObjectHandle catalog = pdf.catalog();
    if (!is_pdfua(profile)) {
        QPDFObjectHandle mark = catalog.getKey("/MarkInfo");
        // A missing MarkInfo leaves a null here, which is not a boolean: this rule then fails,
        // while the Suspects rule for PDF/UA below holds.
        QPDFObjectHandle marked = mark.isDictionary() ? mark.getKey("/Marked") : mark;
        judge(report, profile_part(profile) == 1 ? "6.8.2.2-1" : "6.7.2.2-1",
              marked.isBool() && marked.getBoolValue(),
              "the catalog's MarkInfo dictionary has Marked true", "the catalog");
    } else {
        QPDFObjectHandle mark = catalog.getKey("/MarkInfo");
        QPDFObjectHandle suspects = mark.isDictionary() ? mark.getKey("/Suspects") : mark;
        report.require(!suspects.isBool() || !suspects.getBoolValue(), "7.1-4",
                       "the catalog's MarkInfo has no Suspects true", "the catalog");
    }
    // Needs no structure tree, so it runs before the return for a missing one.
    check_marked_content(pdf, report);
    QPDFObjectHandle root = catalog.getKey("/StructTreeRoot");
    judge(report, rule_choice(profile, "6.8.3.3-1", "6.7.3.3-1", "7.1-11"), root.isDictionary(),
          "the catalog has a StructTreeRoot", "the catalog");
    if (!root.isDictionary()) return;
    StructureWalk walk(root);
    check_role_map(walk, report);
    check_types(walk, report);
    check_languages(pdf, walk, report);
    if (is_pdfua(profile)) tagged::check_universal_structure(pdf, walk.elements(), report);
}

}  // namespace pravel
