#pragma once

#include <string>
#include <vector>

#include "verify/checked_pdf.h"
#include "verify/rule_report.h"

// The pieces of check_logical_structure: the structure tree as one walk found it, and the
// PDF/UA rules read from it.
namespace pravel::tagged {

// One structure element of the tree.
struct StructElement {
    mutable QPDFObjectHandle dict;  // mutable: qpdf's getters are not const
    std::string type;       // its standard type after the role map; its own type when unmapped
    int parent = -1;        // index of its parent element; -1 for a kid of the tree's root
    std::vector<int> kids;  // its kid elements, in order
    std::vector<QPDFObjectHandle> objects;  // what its object references (OBJR) name
};

// Every element the walk reached, each once, parents before their kids.
using StructElements = std::vector<StructElement>;

// PDF/UA-1's rules about the tree: parents, tables, lists, tables of contents, headings,
// figures, formulas, notes, languages of alternate texts, tagged annotations and links.
void check_universal_structure(const CheckedPdf& pdf, const StructElements& elements,
                               RuleReport& report);

}  // namespace pravel::tagged
