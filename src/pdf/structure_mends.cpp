#include "pdf/structure_mends.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <string>
#include <vector>

namespace pravel {

namespace {

using Handle = QPDFObjectHandle;

// Deeper trees than this are not walked: no document's structure nests so far.
constexpr int kMaxDepth = 256;

// Calls `visit` on every dictionary the structure below `root` holds (elements, marked-content
// and object references), each once, parents first; `/K` is followed on from any dictionary but
// an object reference, which ends its branch.
void walk_nodes(Handle root, const std::function<void(Handle)>& visit) {
    std::set<QPDFObjGen> seen;
    std::function<void(Handle, int)> walk = [&](Handle node, int depth) {
        if (depth > kMaxDepth) return;
        if (node.isArray()) {
            for (Handle kid : node.aitems()) walk(kid, depth);
            return;
        }
        if (!node.isDictionary()) return;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
        visit(node);
        if (!node.getKey("/Type").isNameAndEquals("/OBJR")) walk(node.getKey("/K"), depth + 1);
    };
    walk(root.getKey("/K"), 0);
}

// Calls `visit` on every structure element below `root`, each once, parents first.
void walk_elements(Handle root, const std::function<void(Handle)>& visit) {
    walk_nodes(root, [&](Handle node) {
        if (node.getKey("/S").isName()) visit(node);
    });
}

Handle structure_root(EditedPdf& pdf) { return pdf.pdf().getRoot().getKey("/StructTreeRoot"); }

// The element new elements go into: the single Document element the office writes at the top,
// else the root itself.
Handle top_element(Handle root) {
    Handle kids = root.getKey("/K");
    if (kids.isDictionary()) return kids;
    if (kids.isArray() && kids.getArrayNItems() == 1 && kids.getArrayItem(0).isDictionary()) {
        return kids.getArrayItem(0);
    }
    return root;
}

void append_kid(Handle parent, Handle kid) {
    Handle kids = parent.getKey("/K");
    if (!kids.isArray()) {
        Handle made = Handle::newArray();
        if (!kids.isNull()) made.appendItem(kids);
        parent.replaceKey("/K", made);
        kids = made;
    }
    kids.appendItem(kid);
}

// The annotations that object references of the structure name.
std::set<QPDFObjGen> tagged_annotations(Handle root) {
    std::set<QPDFObjGen> tagged;
    walk_nodes(root, [&](Handle node) {
        if (node.getKey("/Type").isNameAndEquals("/OBJR") && node.getKey("/Obj").isIndirect()) {
            tagged.insert(node.getKey("/Obj").getObjGen());
        }
    });
    return tagged;
}

// The key after the last of a flat parent tree; nothing for a tree of kids.
std::optional<long long> next_parent_key(Handle root, Handle nums) {
    long long next = 0;
    if (root.getKey("/ParentTreeNextKey").isInteger()) {
        next = root.getKey("/ParentTreeNextKey").getIntValue();
    }
    for (int i = 0; i + 1 < nums.getArrayNItems(); i += 2) {
        Handle key = nums.getArrayItem(i);
        if (!key.isInteger()) return std::nullopt;
        next = std::max(next, key.getIntValue() + 1);
    }
    return next;
}

}  // namespace

bool set_structure_tab_order(EditedPdf& pdf) {
    bool changed = false;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf.pdf()).getAllPages()) {
        Handle object = page.getObjectHandle();
        Handle annots = object.getKey("/Annots");
        if (!annots.isArray() || annots.getArrayNItems() == 0) continue;
        if (object.getKey("/Tabs").isNameAndEquals("/S")) continue;
        object.replaceKey("/Tabs", Handle::newName("/S"));
        changed = true;
    }
    return changed;
}

bool give_notes_ids(EditedPdf& pdf) {
    Handle root = structure_root(pdf);
    if (!root.isDictionary() || root.hasKey("/IDTree")) return false;
    std::vector<Handle> notes;
    walk_elements(root, [&](Handle element) {
        if (element.getKey("/S").isNameAndEquals("/Note") && !element.hasKey("/ID") &&
            element.isIndirect()) {
            notes.push_back(element);
        }
    });
    if (notes.empty()) return false;
    Handle names = Handle::newArray();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Numbered with leading zeros, so that the ID tree's names are in order as they must be.
        char id[32];
        std::snprintf(id, sizeof id, "note-%06zu", i + 1);
        notes[i].replaceKey("/ID", Handle::newString(id));
        names.appendItem(Handle::newString(id));
        names.appendItem(notes[i]);
    }
    Handle tree = Handle::newDictionary();
    tree.replaceKey("/Names", names);
    root.replaceKey("/IDTree", pdf.pdf().makeIndirectObject(tree));
    return true;
}

bool tag_untagged_links(EditedPdf& pdf) {
    Handle root = structure_root(pdf);
    if (!root.isDictionary()) return false;
    Handle parent_tree = root.getKey("/ParentTree");
    Handle nums = parent_tree.isDictionary() ? parent_tree.getKey("/Nums") : Handle::newNull();
    if (!nums.isArray() || parent_tree.hasKey("/Kids")) return false;
    const std::optional<long long> first_key = next_parent_key(root, nums);
    if (!first_key) return false;
    long long key = *first_key;
    const std::set<QPDFObjGen> tagged = tagged_annotations(root);
    Handle top = top_element(root);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf.pdf()).getAllPages()) {
        Handle page_object = page.getObjectHandle();
        Handle annots = page_object.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (Handle annotation : annots.aitems()) {
            if (!annotation.isIndirect() ||
                !annotation.getKey("/Subtype").isNameAndEquals("/Link") ||
                tagged.count(annotation.getObjGen()) != 0 || annotation.hasKey("/StructParent")) {
                continue;
            }
            Handle reference = Handle::newDictionary();
            reference.replaceKey("/Type", Handle::newName("/OBJR"));
            reference.replaceKey("/Obj", annotation);
            reference.replaceKey("/Pg", page_object);
            Handle element = Handle::newDictionary();
            element.replaceKey("/Type", Handle::newName("/StructElem"));
            element.replaceKey("/S", Handle::newName("/Link"));
            element.replaceKey("/P", top);
            element.replaceKey("/Pg", page_object);
            element.replaceKey("/K", reference);
            element = pdf.pdf().makeIndirectObject(element);
            append_kid(top, element);
            annotation.replaceKey("/StructParent", Handle::newInteger(key));
            nums.appendItem(Handle::newInteger(key));
            nums.appendItem(element);
            ++key;
        }
    }
    if (key == *first_key) return false;
    root.replaceKey("/ParentTreeNextKey", Handle::newInteger(key));
    return true;
}

}  // namespace pravel
