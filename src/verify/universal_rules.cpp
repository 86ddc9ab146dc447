/*
 * Checks the structure tree of a tagged PDF, and the page annotations tied to it, against PDF/UA
 * rules, and hands each result to a RuleReport. The tree comes as a flat list: an element's kids
 * and parent are indices into StructElements, and a negative parent means the element sits at the
 * root. check_universal_structure at the end works out whether the catalog names a language and
 * runs the check functions one after another; they share nothing but the report. Small helpers
 * ahead of each check read spans, attributes, languages and boxes from the PDF dictionaries.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "verify/tagged_checks.h"

namespace pravel::tagged {

namespace {

// A structure rule of PDF/UA-1 that names which kids or which parent a type may have.
struct NestingRule {
    // Compared with StructElement::type, which carries no leading slash, unlike the annotation
    // subtypes and dictionary keys used further down.
    const char* type;
    const char* rule;
    // Exact type names; a kid or parent type that is not in the set fails the rule.
    std::set<std::string> allowed;
    const char* description;
};

// Built on the first call and shared after that. A type without an entry here may hold any kids,
// as check_nesting passes over it.
const std::vector<NestingRule>& kid_rules() {
    static const std::vector<NestingRule> kRules = {
        {"Table",
         "7.2-3",
         {"TR", "THead", "TBody", "TFoot", "Caption"},
         "a Table holds only TR, THead, TBody, TFoot and Caption"},
        {"TR", "7.2-10", {"TH", "TD"}, "a TR holds only TH and TD"},
        {"L", "7.2-19", {"L", "LI", "Caption"}, "an L holds only L, LI and Caption"},
        {"LI", "7.2-20", {"Lbl", "LBody"}, "an LI holds only Lbl and LBody"},
        {"TOC", "7.2-27", {"TOC", "TOCI", "Caption"}, "a TOC holds only TOC, TOCI and Caption"},
        {"THead", "7.2-36", {"TR"}, "a THead holds only TR"},
        {"TBody", "7.2-37", {"TR"}, "a TBody holds only TR"},
        {"TFoot", "7.2-38", {"TR"}, "a TFoot holds only TR"}};
    return kRules;
}

// The same relation seen from the kid's side. It catches a TR or LI under a parent that has no
// entry in kid_rules, such as a TR directly at the root.
const std::vector<NestingRule>& parent_rules() {
    static const std::vector<NestingRule> kRules = {
        {"TR",
         "7.2-4",
         {"Table", "THead", "TBody", "TFoot"},
         "a TR is in a Table, THead, TBody or TFoot"},
        {"THead", "7.2-5", {"Table"}, "a THead is in a Table"},
        {"TBody", "7.2-6", {"Table"}, "a TBody is in a Table"},
        {"TFoot", "7.2-7", {"Table"}, "a TFoot is in a Table"},
        {"TH", "7.2-8", {"TR"}, "a TH is in a TR"},
        {"TD", "7.2-9", {"TR"}, "a TD is in a TR"},
        {"LI", "7.2-17", {"L"}, "an LI is in an L"},
        {"LBody", "7.2-18", {"LI"}, "an LBody is in an LI"},
        {"TOCI", "7.2-26", {"TOC"}, "a TOCI is in a TOC"}};
    return kRules;
}

// Only an indirect dictionary has an object number to point to; a direct one gets a general
// phrase.
std::string at(const StructElement& element) {
    return element.dict.isIndirect() ? CheckedPdf::where(element.dict) : "a structure element";
}

// True for an empty string too, so an empty ActualText counts as present; has_description is the
// stricter test.
bool has_text(QPDFObjectHandle dict, const char* key) { return dict.getKey(key).isString(); }

// An alternative description that says something: an empty Alt describes nothing (an empty
// ActualText, by contrast, says that the content stands for no text).
bool has_description(QPDFObjectHandle dict, const char* key) {
    QPDFObjectHandle value = dict.getKey(key);
    return value.isString() && !value.getUTF8Value().empty();
}

// A span attribute of a table cell (RowSpan, ColSpan): 1 when absent, bounded against a
// malformed file asking for a grid of millions of cells.
int cell_span(QPDFObjectHandle dict, const char* key) {
    // The A entry may be one attribute dictionary or an array of them. Both forms go into one list
    // so that a single loop reads them; an absent A puts in a null, which the loop skips.
    QPDFObjectHandle attributes = dict.getKey("/A");
    std::vector<QPDFObjectHandle> list;
    if (attributes.isArray()) {
        for (QPDFObjectHandle item : attributes.aitems()) list.push_back(item);
    } else {
        list.push_back(attributes);
    }
    for (QPDFObjectHandle item : list) {
        // Entries that are not dictionaries, such as the revision numbers an array may hold, and
        // spans that are not integers are passed over. The first integer found decides.
        if (!item.isDictionary() || !item.getKey(key).isInteger()) continue;
        const long long span = item.getKey(key).getIntValue();
        // Clamped to 1 through 1000: a span of 0 counts as 1, and 5000 counts as 1000. The clamp
        // comes before the narrowing to int, so a huge value cannot wrap.
        return span < 1 ? 1 : span > 1000 ? 1000 : static_cast<int>(span);
    }
    return 1;
}

// The table's rows in order: its TR kids and those of its THead, TBody and TFoot.
std::vector<int> table_rows(const StructElements& elements, const StructElement& table) {
    // Holds indices into elements, in the order of the kids. A TFoot placed before the TBody
    // therefore puts its rows first, and the grid is laid out in that order.
    std::vector<int> rows;
    for (int kid : table.kids) {
        const StructElement& element = elements[kid];
        if (element.type == "TR") rows.push_back(kid);
        if (element.type != "THead" && element.type != "TBody" && element.type != "TFoot") {
            continue;
        }
        // Looks one level down only: rows inside a nested table are not rows of this one.
        for (int row : element.kids) {
            if (elements[row].type == "TR") rows.push_back(row);
        }
    }
    return rows;
}

// Lays the table's cells out on a grid as readers do: a cell takes the first free column of
// its row and covers its spans. Judges overlaps and whether rows and columns come out even.
void check_table_grid(const StructElements& elements, const StructElement& table,
                      RuleReport& report) {
    const std::vector<int> rows = table_rows(elements, table);
    // A table without rows has nothing to lay out, and grid[0] further down needs at least one
    // row. Above 10000 rows the three grid rules are left unjudged to bound the work.
    if (rows.empty() || rows.size() > 10000) return;
    // One vector of slots for each row, grown as cells reach further right; true marks a covered
    // slot.
    std::vector<std::vector<bool>> grid(rows.size());
    bool overlap = false;
    bool too_tall = false;  // a cell spans rows the table does not have
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The cursor restarts in each row and steps over slots already filled by cells that span
        // down from rows above.
        std::size_t column = 0;
        for (int cell : elements[rows[r]].kids) {
            const StructElement& element = elements[cell];
            if (element.type != "TH" && element.type != "TD") continue;
            while (column < grid[r].size() && grid[r][column]) ++column;
            const int row_span = cell_span(element.dict, "/RowSpan");
            const int column_span = cell_span(element.dict, "/ColSpan");
            // With 3 rows, a cell in the last one (r = 2) with a RowSpan of 2 gives 4 > 3, so it
            // reaches past the table. The loop below clips the span to the existing rows, which
            // keeps grid[i] in range.
            too_tall = too_tall || r + row_span > rows.size();
            for (std::size_t i = r; i < rows.size() && i < r + row_span; ++i) {
                if (grid[i].size() < column + column_span) grid[i].resize(column + column_span);
                for (std::size_t j = column; j < column + column_span; ++j) {
                    // Only the first slot is known to be free; the rest of the span may be taken.
                    // If row 0 has a cell in column 0 and one with RowSpan 2 in column 1, a
                    // ColSpan 2 cell starting row 1 covers columns 0 and 1 and overlaps in column
                    // 1.
                    overlap = overlap || grid[i][j];
                    grid[i][j] = true;
                }
            }
            column += column_span;
        }
    }
    const std::string where = at(table);
    report.require(!overlap, "7.2-15", "no table cell overlaps another", where);
    bool even_rows = true;
    // A row must match the first one both in covered slots and in length. The count finds holes:
    // when a cell from above covers column 2 and the row has one cell of its own, its length is 3
    // but only 2 slots are filled. The length finds a row that reaches further right yet has as
    // many filled slots as the first row is wide.
    for (const auto& row : grid) {
        std::size_t filled = 0;
        for (bool slot : row) filled += slot ? 1 : 0;
        even_rows = even_rows && filled == grid[0].size() && row.size() == grid[0].size();
    }
    report.require(!too_tall, "7.2-41", "every column of a table has as many rows, spans counted",
                   where);
    // Overlapping or overlong cells already distort the row widths, so uneven rows are reported
    // only when neither occurred.
    report.require(overlap || too_tall || even_rows, "7.2-43",
                   "every row of a table has as many columns, spans counted", where);
}

// Tests each parent and kid pair from both ends, so one misplaced element can fail two rules: a TD
// directly in a Table breaks 7.2-3 for the Table and 7.2-9 for the TD.
void check_nesting(const StructElements& elements, RuleReport& report) {
    for (const StructElement& element : elements) {
        for (const NestingRule& rule : kid_rules()) {
            if (element.type != rule.type) continue;
            for (int kid : element.kids) {
                const std::string& type = elements[kid].type;
                report.require(rule.allowed.count(type) != 0, rule.rule, rule.description,
                               at(element) + ": " + type);
            }
        }
        for (const NestingRule& rule : parent_rules()) {
            if (element.type != rule.type) continue;
            // An element without a parent index is given the name "the root", which is in none of
            // the allowed sets, so a TR or LI there fails.
            const std::string parent =
                element.parent >= 0 ? elements[element.parent].type : std::string("the root");
            report.require(rule.allowed.count(parent) != 0, rule.rule, rule.description,
                           at(element) + ": in " + parent);
        }
    }
}

// Tables, lists and tables of contents: how many heads, feet and captions, and where.
void check_group_shapes(const StructElements& elements, RuleReport& report) {
    for (const StructElement& element : elements) {
        // Counts direct kids by type. Looking up a type that is absent yields 0, which the rules
        // below rely on.
        std::map<std::string, int> count;
        for (int kid : element.kids) ++count[elements[kid].type];
        const std::string where = at(element);
        const std::size_t kids = element.kids.size();
        auto caption_at = [&](std::size_t i) {
            return elements[element.kids[i]].type == "Caption";
        };
        bool caption_inside = false;
        bool caption_after_first = false;
        for (std::size_t i = 0; i < kids; ++i) {
            if (!caption_at(i)) continue;
            // Inside means neither first nor last. In three kids, index 1 is inside (1 is not 0,
            // and 2 is not 3), while index 2 is last and passes the Table rule but still sets
            // caption_after_first, which TOC and L are judged by.
            caption_inside = caption_inside || (i != 0 && i + 1 != kids);
            caption_after_first = caption_after_first || i != 0;
        }
        if (element.type == "Table") {
            check_table_grid(elements, element, report);
            report.require(count["THead"] <= 1, "7.2-11", "a Table has at most one THead", where);
            report.require(count["TFoot"] <= 1, "7.2-12", "a Table has at most one TFoot", where);
            // Passes when there is no TFoot at all; the TBody is demanded only in its presence.
            // The THead rule below works the same way.
            report.require(count["TFoot"] == 0 || count["TBody"] > 0, "7.2-13",
                           "a Table with a TFoot has a TBody", where);
            report.require(count["THead"] == 0 || count["TBody"] > 0, "7.2-14",
                           "a Table with a THead has a TBody", where);
            report.require(!caption_inside, "7.2-16", "a Table's Caption is its first or last kid",
                           where);
            report.require(count["Caption"] <= 1, "7.2-39", "a Table has at most one Caption",
                           where);
        } else if (element.type == "TOC") {
            report.require(!caption_after_first, "7.2-28", "a TOC's Caption is its first kid",
                           where);
        } else if (element.type == "L") {
            report.require(!caption_after_first, "7.2-40", "an L's Caption is its first kid",
                           where);
        }
    }
}

// Whether the element or one of its ancestors carries a Lang entry.
bool language_known(const StructElements& elements, int index, bool catalog_lang) {
    // A language in the catalog covers the whole document. annotation_tags passes false here to
    // learn what the tree alone says.
    if (catalog_lang) return true;
    // Climbs from the element to the root, where the index turns negative. The step limit ends the
    // walk if the parent links form a loop. An empty Lang does not count, and the search goes on
    // above it.
    for (int steps = 0; index >= 0 && steps < 1024; ++steps) {
        QPDFObjectHandle lang = elements[index].dict.getKey("/Lang");
        if (lang.isString() && !lang.getStringValue().empty()) return true;
        index = elements[index].parent;
    }
    return false;
}

void check_elements(const StructElements& elements, bool catalog_lang, RuleReport& report) {
    // Heading styles are gathered over the whole tree, because mixing them is judged once for the
    // document after the loop.
    bool strong = false;
    bool weak = false;
    // Counts how often each Note ID has been seen, across the whole document.
    std::map<std::string, int> note_ids;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const StructElement& element = elements[i];
        QPDFObjectHandle dict = element.dict;
        const std::string where = at(element);
        report.require(dict.hasKey("/P"), "7.1-12", "every structure element has a parent (P)",
                       where);
        const bool lang = language_known(elements, static_cast<int>(i), catalog_lang);
        // The language rules apply to a text that is present, even an empty one, so an empty Alt
        // still needs a known language though it does not count as a description below.
        if (has_text(dict, "/ActualText")) {
            report.require(lang, "7.2-21", "the language of an ActualText is known", where);
        }
        if (has_text(dict, "/Alt")) {
            report.require(lang, "7.2-22", "the language of an Alt is known", where);
        }
        if (has_text(dict, "/E")) {
            report.require(lang, "7.2-23", "the language of an expansion (E) is known", where);
        }
        // An Alt must have content here, while an ActualText may be empty.
        const bool alternative = has_description(dict, "/Alt") || has_text(dict, "/ActualText");
        if (element.type == "Figure") {
            report.require(alternative, "7.3-1", "a Figure has Alt or ActualText", where);
        } else if (element.type == "Formula") {
            report.require(alternative, "7.7-1", "a Formula has Alt or ActualText", where);
        } else if (element.type == "Note") {
            QPDFObjectHandle id = dict.getKey("/ID");
            report.require(id.isString(), "7.9-1", "a Note has an ID", where);
            if (id.isString()) {
                // The count is raised before the comparison, so the first Note with an ID passes
                // and the second and later ones fail, each at its own location.
                report.require(++note_ids[id.getStringValue()] == 1, "7.9-2",
                               "every Note's ID is its own", where);
            }
        }
        strong = strong || element.type == "H";
        // The size test comes first, which guards the two index reads and keeps out the plain H.
        // H1 to H6 match; H7 and H10 do not.
        weak = weak || (element.type.size() == 2 && element.type[0] == 'H' &&
                        element.type[1] >= '1' && element.type[1] <= '6');
        int headings = 0;
        // Counts direct kids only; an H deeper down belongs to the count of its own parent.
        for (int kid : element.kids) headings += elements[kid].type == "H" ? 1 : 0;
        report.require(headings <= 1, "7.4.4-1", "a structure element holds at most one H", where);
    }
    report.require(!(strong && weak), "7.4.4-3",
                   "headings are either H (strong structure) or H1 to H6, not both",
                   "the structure tree");
}

// The attribute `key` of the element's A entry; null when it has none.
QPDFObjectHandle attribute(QPDFObjectHandle dict, const char* key) {
    // Takes the first dictionary in A that has the key, whatever the value's type, so callers test
    // the type themselves. cell_span differs in that it searches on until it meets an integer.
    QPDFObjectHandle attributes = dict.getKey("/A");
    if (attributes.isDictionary()) return attributes.getKey(key);
    if (attributes.isArray()) {
        for (QPDFObjectHandle item : attributes.aitems()) {
            if (item.isDictionary() && item.hasKey(key)) return item.getKey(key);
        }
    }
    return QPDFObjectHandle::newNull();
}

// Whether every data cell names its header cells (Headers) by IDs that cells of the table have.
bool headers_determinable(const StructElements& elements, const std::vector<int>& cells) {
    // The IDs of all the cells are gathered first, as a TD may name a header that comes later in
    // the table.
    std::set<std::string> ids;
    for (int cell : cells) {
        QPDFObjectHandle id = elements[cell].dict.getKey("/ID");
        if (id.isString()) ids.insert(id.getStringValue());
    }
    bool any = false;
    for (int cell : cells) {
        if (elements[cell].type != "TD") continue;
        QPDFObjectHandle headers = attribute(elements[cell].dict, "/Headers");
        // One TD without a Headers array, or with an ID that no cell here carries, settles the
        // answer for the whole table, and check_header_cells then asks each TH for a Scope.
        if (!headers.isArray()) return false;
        for (QPDFObjectHandle header : headers.aitems()) {
            if (!header.isString() || ids.count(header.getStringValue()) == 0) return false;
        }
        any = true;
    }
    // False for a table without a TD: no data cell names a header there, so its TH cells need a
    // Scope.
    return any;
}

void check_header_cells(const StructElements& elements, RuleReport& report) {
    for (const StructElement& table : elements) {
        if (table.type != "Table") continue;
        std::vector<int> cells;
        // Walks down with an explicit stack instead of recursion. Kids are pushed in reverse so
        // that they are popped in document order.
        std::vector<int> stack(table.kids.rbegin(), table.kids.rend());
        while (!stack.empty() && cells.size() < 100000) {
            const int index = stack.back();
            stack.pop_back();
            const StructElement& element = elements[index];
            // Cells are collected but not entered, and a nested Table is skipped. Its cells are
            // judged when the outer loop reaches that table, against its own IDs.
            if (element.type == "TH" || element.type == "TD") {
                cells.push_back(index);
            } else if (element.type != "Table") {
                stack.insert(stack.end(), element.kids.rbegin(), element.kids.rend());
            }
        }
        if (headers_determinable(elements, cells)) continue;
        for (int cell : cells) {
            if (elements[cell].type != "TH") continue;
            QPDFObjectHandle scope = attribute(elements[cell].dict, "/Scope");
            report.require(
                scope.isNameAndEquals("/Row") || scope.isNameAndEquals("/Column") ||
                    scope.isNameAndEquals("/Both"),
                "7.5-1",
                "a TH has a Scope of Row, Column or Both where the cells do not name their Headers",
                at(elements[cell]));
        }
    }
}

// The page's visible box, inherited from the page tree: CropBox, else MediaBox.
std::vector<double> visible_box(QPDFObjectHandle page) {
    // The whole chain of parents is searched for a CropBox before any MediaBox is considered, so
    // an inherited CropBox wins over the page's own MediaBox.
    for (const char* key : {"/CropBox", "/MediaBox"}) {
        QPDFObjectHandle node = page;
        // The depth limit ends the climb if the Parent links form a loop.
        for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
            QPDFObjectHandle box = node.getKey(key);
            if (box.isArray() && box.getArrayNItems() == 4) {
                std::vector<double> out;
                for (QPDFObjectHandle item : box.aitems()) {
                    // Items that are not numbers are dropped, which leaves fewer than four values;
                    // the box is then ignored and the search goes on to the parent.
                    if (item.isNumber()) out.push_back(item.getNumericValue());
                }
                if (out.size() == 4) return out;
            }
            node = node.getKey("/Parent");
        }
    }
    return {};
}

// Whether the annotation lies wholly outside `box`, where no reader shows it.
bool outside(QPDFObjectHandle annotation, const std::vector<double>& box) {
    QPDFObjectHandle rect = annotation.getKey("/Rect");
    // With a missing or malformed box or Rect nothing can be shown to be outside, so the
    // annotation counts as visible and still needs its description.
    if (box.size() != 4 || !rect.isArray() || rect.getArrayNItems() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = rect.getArrayItem(i);
        if (!item.isNumber()) return false;
        v[i] = item.getNumericValue();
    }
    // A rectangle may name any two opposite corners, so both are sorted before they are compared.
    const double left = std::min(v[0], v[2]), right = std::max(v[0], v[2]);
    const double bottom = std::min(v[1], v[3]), top = std::max(v[1], v[3]);
    const double box_left = std::min(box[0], box[2]), box_right = std::max(box[0], box[2]);
    const double box_bottom = std::min(box[1], box[3]), box_top = std::max(box[1], box[3]);
    // Touching an edge counts as outside: in a box 612 wide that starts at 0, an annotation whose
    // left side is at 612 shares no area with it.
    return left >= box_right || right <= box_left || bottom >= box_top || top <= box_bottom;
}

// What the tree says about each annotation: the type of the element that references it, and
// whether that element has an Alt.
struct AnnotationTag {
    std::string type;
    bool alt = false;
    bool lang = false;  // the element or an ancestor has a Lang
};

// Keyed by object and generation number, so that the page loop can look up an annotation without
// searching the tree.
std::map<QPDFObjGen, AnnotationTag> annotation_tags(const StructElements& elements) {
    std::map<QPDFObjGen, AnnotationTag> out;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const StructElement& element = elements[i];
        for (QPDFObjectHandle object : element.objects) {
            // A direct object has no number of its own and cannot be matched to an annotation.
            if (!object.isIndirect()) continue;
            // If several elements refer to the same object, the last one in the list replaces the
            // earlier ones.
            out[object.getObjGen()] = {element.type, has_description(element.dict, "/Alt"),
                                       language_known(elements, static_cast<int>(i), false)};
        }
    }
    return out;
}

// A form field names itself to assistive technology by its TU, or each widget by the Alt of
// the element that holds it.
void check_widget_description(QPDFObjectHandle widget, bool alt, bool lang_known,
                              const std::string& where, RuleReport& report) {
    // A widget with a T is itself the field; one without it takes its field from Parent. The
    // widget's own TU is tried first and the field's after that, one level up at most.
    QPDFObjectHandle field = widget.hasKey("/T") ? widget : widget.getKey("/Parent");
    QPDFObjectHandle tu = widget.getKey("/TU");
    if (!tu.isString() && field.isDictionary()) tu = field.getKey("/TU");
    report.require(tu.isString() || alt, "7.18.1-3", "a form field has a TU or its widgets an Alt",
                   where);
    // The language is asked for only when a TU exists; that of an Alt is judged with its element
    // in check_elements.
    if (tu.isString()) {
        report.require(lang_known, "7.2-25", "the language of a form field's TU is known", where);
    }
}

void check_annotation_tags(const CheckedPdf& pdf, const StructElements& elements, bool catalog_lang,
                           RuleReport& report) {
    const std::map<QPDFObjGen, AnnotationTag> tags = annotation_tags(elements);
    for (std::size_t i = 0; i < pdf.pages().size(); ++i) {
        QPDFObjectHandle page = pdf.pages()[i];
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        const std::vector<double> box = visible_box(page);
        for (QPDFObjectHandle annotation : annots.aitems()) {
            if (!annotation.isDictionary()) continue;
            QPDFObjectHandle subtype = annotation.getKey("/Subtype");
            const std::string type = subtype.isName() ? subtype.getName() : std::string();
            const std::string where =
                annotation.isIndirect() ? CheckedPdf::where(annotation) : CheckedPdf::page_where(i);
            // An annotation written directly into the Annots array has no number to look up and is
            // treated as untagged, so as a Widget or Link it fails its rule.
            auto tag = annotation.isIndirect() ? tags.find(annotation.getObjGen()) : tags.end();
            const std::string tagged_as = tag == tags.end() ? std::string() : tag->second.type;
            const bool lang_known = catalog_lang || (tag != tags.end() && tag->second.lang);
            QPDFObjectHandle flags = annotation.getKey("/F");
            // The value 2 in F is PDF's Hidden flag. It exempts an annotation from the general
            // Annot rules only; widgets, links and printer's marks are judged regardless.
            const bool hidden = flags.isInteger() && (flags.getIntValue() & 2) != 0;
            if (type == "/Widget") {
                report.require(tagged_as == "Form", "7.18.4-1", "a widget is in a Form element",
                               where);
                check_widget_description(annotation, tag != tags.end() && tag->second.alt,
                                         lang_known, where, report);
            } else if (type == "/Link") {
                report.require(tagged_as == "Link", "7.18.5-1", "a link is in a Link element",
                               where);
            } else if (type == "/PrinterMark") {
                // A printer's mark is an artifact: nothing of the structure tree refers to it.
                report.require(tag == tags.end() && !annotation.hasKey("/StructParent"), "7.18.8-1",
                               "a printer's mark annotation is not tagged", where);
            } else if (type != "/Popup" && !hidden) {
                report.require(tagged_as == "Annot", "7.18.1-1",
                               "an annotation is in an Annot element", where);
                const bool described = has_description(annotation, "/Contents") ||
                                       (tag != tags.end() && tag->second.alt);
                // Lying outside the page's box lifts only the need for a description. The Annot
                // element is required either way.
                if (!outside(annotation, box)) {
                    report.require(described, "7.18.1-2", "an annotation has Contents or an Alt",
                                   where);
                }
            }
            // Stands after the subtype branches, so it covers all of them, popups and hidden
            // annotations included.
            if (has_text(annotation, "/Contents")) {
                report.require(lang_known, "7.2-24",
                               "the language of an annotation's Contents is known", where);
            }
        }
    }
}

}  // namespace

// An empty Lang in the catalog counts as none; each language rule then depends on the Lang entries
// in the tree.
void check_universal_structure(const CheckedPdf& pdf, const StructElements& elements,
                               RuleReport& report) {
    QPDFObjectHandle lang = pdf.catalog().getKey("/Lang");
    const bool catalog_lang = lang.isString() && !lang.getStringValue().empty();
    check_nesting(elements, report);
    check_group_shapes(elements, report);
    check_elements(elements, catalog_lang, report);
    check_header_cells(elements, report);
    check_annotation_tags(pdf, elements, catalog_lang, report);
    QPDFObjectHandle outlines = pdf.catalog().getKey("/Outlines");
    // An outline without a first entry has no text, so no language is asked for. Outline entries
    // lie outside the structure tree, and only the catalog's Lang counts for them.
    if (outlines.isDictionary() && outlines.getKey("/First").isDictionary()) {
        report.require(catalog_lang, "7.2-2", "the language of the outline's entries is known",
                       "the outline");
    }
}

}  // namespace pravel::tagged
