/*
 * Checks how a PDF embeds files and, for PDF/UA, how it configures optional content, and records
 * each outcome in the RuleReport. check_embedded_files gathers the embedding Filespecs first, then
 * tests each one against the rules of the report's profile. For PDF/A-3 it also collects the
 * object numbers that AF entries name, so that each Filespec can be looked up there. The helpers
 * recognise objects by number, which works only for indirect ones, so direct dictionaries take
 * their own path throughout.
 */
#include <set>
#include <string>

#include "verify/interactive_checks.h"
#include "verify/rule_choice.h"

namespace pravel::interactive {

namespace {

// Bounds the recursion through direct Kids, which have no object number for the seen set to catch.
// The root is depth 0, so nodes down to depth 64 are read and deeper ones ignored.
constexpr int kMaxTreeDepth = 64;

bool non_empty_string(QPDFObjectHandle value) {
    return value.isString() && !value.getStringValue().empty();
}

// Every Filespec dictionary that embeds a file: the indirect ones and those written directly
// into the EmbeddedFiles name tree or a file attachment.
void collect_name_tree(QPDFObjectHandle node, std::vector<QPDFObjectHandle>& out,
                       std::set<QPDFObjGen>& seen, int depth) {
    if (!node.isDictionary() || depth > kMaxTreeDepth) return;
    // Stops loops and repeated visits. Direct nodes must skip the insert: they all share the same
    // empty object number, so the second one would look already visited.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
    QPDFObjectHandle names = node.getKey("/Names");
    if (names.isArray()) {
        // Names alternates keys and values, so the values sit at odd indexes: [(a) X (b) Y] yields
        // items 1 and 3. A last key without a value is passed over.
        for (int i = 1; i < names.getArrayNItems(); i += 2) out.push_back(names.getArrayItem(i));
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return;
    for (QPDFObjectHandle kid : kids.aitems()) collect_name_tree(kid, out, seen, depth + 1);
}

// Takes candidates from three places and filters them afterwards. getAllObjects lists indirect
// objects only; the name tree and the annotations add the Filespecs written directly inside
// another object.
std::vector<QPDFObjectHandle> embedding_entries(const CheckedPdf& pdf) {
    std::vector<QPDFObjectHandle> candidates = pdf.pdf().getAllObjects();
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle names = pdf.catalog().getKey("/Names");
    if (names.isDictionary()) {
        collect_name_tree(names.getKey("/EmbeddedFiles"), candidates, seen, 0);
    }
    for (QPDFObjectHandle page : pdf.pages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle annotation : annots.aitems()) {
            // FS may be absent or a plain string here; the filter below drops whatever is not a
            // dictionary with an EF dictionary.
            if (annotation.isDictionary()) candidates.push_back(annotation.getKey("/FS"));
        }
    }
    std::vector<QPDFObjectHandle> out;
    std::set<QPDFObjGen> taken;
    for (QPDFObjectHandle object : candidates) {
        if (!object.isDictionary() || object.isStream() || !object.getKey("/EF").isDictionary()) {
            continue;
        }
        // An indirect Filespec in the name tree turns up there and in getAllObjects, so only its
        // first occurrence is kept, which avoids reporting it twice. Direct ones have no number to
        // compare and all stay.
        if (object.isIndirect() && !taken.insert(object.getObjGen()).second) continue;
        out.push_back(object);
    }
    return out;
}

// The Filespec dictionaries some AF array names.
std::set<QPDFObjGen> associated_files(const CheckedPdf& pdf) {
    std::set<QPDFObjGen> out;
    for (QPDFObjectHandle object : pdf.pdf().getAllObjects()) {
        // A stream can carry AF as well, in its dictionary.
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary()) continue;
        QPDFObjectHandle af = dict.getKey("/AF");
        if (af.isIndirect() || af.isDictionary()) {
            if (af.isDictionary()) out.insert(af.getObjGen());
        }
        if (!af.isArray()) continue;
        for (QPDFObjectHandle item : af.aitems()) {
            if (item.isIndirect()) out.insert(item.getObjGen());
        }
    }
    return out;
}

// Undoes the stream's filters. A stream that cannot be decoded gives an empty string, which
// embedded_pdfa then takes as not being PDF/A, so a damaged attachment fails the rule instead of
// ending the run.
std::string decoded(QPDFObjectHandle stream) {
    try {
        auto buffer = stream.getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

// Whether an embedded file is itself a PDF/A file: a PDF that declares a PDF/A part.
bool embedded_pdfa(QPDFObjectHandle stream) {
    if (!stream.isStream()) return false;
    const std::string data = decoded(stream);
    const std::size_t header = data.find("%PDF-");
    // A text search, not a validation: the header must start within the first 1024 bytes, and
    // "pdfaid" may stand anywhere in the decoded data.
    return header != std::string::npos && header < 1024 && data.find("pdfaid") != std::string::npos;
}

bool mime_type(QPDFObjectHandle subtype) {
    if (!subtype.isName()) return false;
    // The search starts at 1 to step over the name's own slash: "/text/plain" matches at 5,
    // "/text" does not. A slash still written as an escape counts too.
    const std::string name = subtype.getName();
    return name.find('/', 1) != std::string::npos || name.find("#2F") != std::string::npos ||
           name.find("#2f") != std::string::npos;
}

// Each profile family ends in its own return, so the order matters: PDF/UA first, then part 2, and
// what remains gets the MIME type, AFRelationship and AF rules. Only that last group reads `af`.
void check_embedding_entry(Profile profile, QPDFObjectHandle entry, const std::set<QPDFObjGen>& af,
                           RuleReport& report) {
    const std::string where = entry.isIndirect() ? CheckedPdf::where(entry) : "a Filespec";
    if (is_pdfua(profile)) {
        report.require(
            non_empty_string(entry.getKey("/F")) && non_empty_string(entry.getKey("/UF")), "7.11-1",
            "an embedding Filespec has non-empty F and UF keys", where);
        return;
    }
    // Unlike the PDF/UA rule above, an empty string is enough here.
    report.require(entry.getKey("/F").isString() && entry.getKey("/UF").isString(), "6.8-2",
                   "an embedding Filespec has the F and UF keys", where);
    // EF is known to be a dictionary, because embedding_entries keeps no other entries. A missing
    // F gives null, which the stream tests below turn into a failure.
    QPDFObjectHandle embedded = entry.getKey("/EF").getKey("/F");
    if (profile_part(profile) == 2) {
        report.require(embedded_pdfa(embedded), "6.8-5", "an embedded file is a PDF/A file itself",
                       where);
        return;
    }
    report.require(embedded.isStream() && mime_type(embedded.getDict().getKey("/Subtype")), "6.8-1",
                   "an embedded file names its MIME type in Subtype", where);
    report.require(entry.getKey("/AFRelationship").isName(), "6.8-3",
                   "an embedding Filespec names its AFRelationship", where);
    // A direct Filespec has no number an AF array could refer to, so it fails without a lookup.
    report.require(entry.isIndirect() && af.count(entry.getObjGen()) != 0, "6.8-4",
                   "an embedded file is associated with the document or a part of it by AF", where);
}

}  // namespace

void check_embedded_files(const CheckedPdf& pdf, RuleReport& report) {
    const Profile profile = report.profile();
    if (!is_pdfua(profile) && profile_part(profile) == 1) return;
    const std::vector<QPDFObjectHandle> entries = embedding_entries(pdf);
    if (entries.empty()) return;
    // The scan through all objects is paid for only where the AF rule needs it; other profiles get
    // an empty set.
    const std::set<QPDFObjGen> af = profile_part(profile) == 3 && !is_pdfua(profile)
                                        ? associated_files(pdf)
                                        : std::set<QPDFObjGen>();
    for (QPDFObjectHandle entry : entries) check_embedding_entry(profile, entry, af, report);
}

void check_optional_content(const CheckedPdf& pdf, RuleReport& report) {
    // PDF/A's optional content rules are the graphics group's; PDF/UA-1 asks for two of them.
    if (!is_pdfua(report.profile())) return;
    QPDFObjectHandle properties = pdf.catalog().getKey("/OCProperties");
    if (!properties.isDictionary()) return;
    // The default configuration comes first, then the alternatives. A missing D is null and is
    // skipped in the loop.
    std::vector<QPDFObjectHandle> configs = {properties.getKey("/D")};
    QPDFObjectHandle more = properties.getKey("/Configs");
    if (more.isArray()) {
        for (QPDFObjectHandle config : more.aitems()) configs.push_back(config);
    }
    for (QPDFObjectHandle config : configs) {
        if (!config.isDictionary()) continue;
        const std::string where =
            config.isIndirect() ? CheckedPdf::where(config) : "an optional content configuration";
        report.require(non_empty_string(config.getKey("/Name")), "7.10-1",
                       "every optional content configuration has a non-empty Name", where);
        report.require(!config.hasKey("/AS"), "7.10-2",
                       "no optional content configuration has an AS key", where);
    }
}

}  // namespace pravel::interactive
