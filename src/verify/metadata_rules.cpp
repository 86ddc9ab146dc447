/*
 * Checks a PDF's metadata against the PDF/A or PDF/UA rules and reports the outcomes to a
 * RuleReport under clause-and-test names. For PDF/A, a constant table of names is picked by part
 * and handed down, so one set of checks serves parts that number their rules differently. Those
 * checks look first at the file's metadata streams, then at the catalog's own stream, and go on to
 * its XMP properties only when its packet is valid. Extension schemas are read before the
 * properties, since they supply types that the predefined schemas lack. PDF/UA takes a separate,
 * shorter path that shares the catalog stream check.
 */
#include <cctype>
#include <string>

#include "verify/info_agreement.h"
#include "verify/rule_groups.h"
#include "verify/xmp_extension.h"
#include "verify/xmp_schemas.h"
#include "verify/xmp_values.h"

namespace pravel {

namespace {

// The rules of the metadata clauses under their names in each part: part 1 numbers them in
// 6.7, parts 2 and 3 in 6.6 (with no Filter or Info rules, and a UTF-8 rule).
struct MetadataRuleNames {
    // The tables below fill these fields by position, so a new or moved field must be matched in
    // both of them. Most are const char* and a swap would still compile.
    const char* catalog_key;
    const char* unfiltered;  // empty where the part has no such rule
    const char* no_bytes;
    const char* no_encoding;
    const char* well_formed;
    const char* utf8;  // empty where the part has no such rule
    const char* defined_property;
    const char* value_type;
    // Receives the faults whose shifted test number is zero or less, and also the properties whose
    // namespace no schema describes.
    const char* extension_general;
    const char* extension_clause;  // its tests are numbered as 6.7.8's minus `extension_shift`
    int extension_shift;
    const char* identification;
    // Tests 1 to 3 cover presence, part and level; those from 4 on check the prefix of one field
    // each. The value less 3 indexes a four-entry table in check_identification, so it must not
    // exceed 7.
    int identification_tests;
    const char* info;  // empty where the part has no such rule
    // Selects which predefined properties, namespaces and structure types the lookups use.
    XmpEdition edition;
};

// clang-format off
constexpr MetadataRuleNames kPart1{
    "6.7.2-1", "6.7.2-2",                    // catalog key, unfiltered
    "6.7.5-1", "6.7.5-2", "6.7.9-1", "",      // bytes, encoding, well-formed, UTF-8
    "6.7.9-2", "6.7.9-3",                    // defined property, value type
    "6.7.8-1", "6.7.8", 0,                   // extension schemas
    "6.7.11", 6, "6.7.3", XmpEdition::xmp2004};
// Serves every PDF/A part other than 1. With a shift of 1, fault test 1 falls to the general rule
// and fault test 2 becomes 6.6.2.3.3-1.
constexpr MetadataRuleNames kPart2{
    "6.6.2.1-1", "",
    "6.6.2.1-2", "6.6.2.1-3", "6.6.2.1-4", "6.6.2.1-5",
    "6.6.2.3.1-1", "6.6.2.3.1-2",
    "6.6.2.3.2-1", "6.6.2.3.3", 1,
    "6.6.4", 7, "", XmpEdition::xmp2005};
// clang-format on

std::string rule(const char* clause, int test) {
    // For example, clause 6.6.4 and test 3 give 6.6.4-3.
    return std::string(clause) + "-" + std::to_string(test);
}

// The pointer is dereferenced, so a rule the part lacks must be an empty string and not null.
bool named(const char* rule_name) { return *rule_name != '\0'; }

std::string bytes_of(QPDFObjectHandle stream) {
    // qpdf_dl_all asks qpdf to undo all the filters it can, so the text checked is the decoded
    // packet. getStreamData throws when the data cannot be decoded, which the caller has to
    // handle.
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_all);
    // The explicit length keeps any zero bytes, and the copy outlives the Buffer.
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Walks the text one sequence at a time: the lead byte gives the length, and each following byte
// must have 10 as its top two bits. Empty text passes.
bool is_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The high bits of the lead byte select the length. For 0xE2, 0xE2 >> 4 is 14, so three
        // bytes are expected. A stray continuation byte such as 0x80 matches no case and gives 0.
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        // The length test comes before the inner loop, so a sequence cut off at the end of the
        // text is rejected without reading past it.
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) >> 6) != 2) return false;
        }
        at += length;
    }
    return true;
}

// Whether the <?xpacket ...?> header's pseudo-attributes include `attribute`.
bool header_has(const std::string& header, const std::string& attribute) {
    for (std::size_t at = header.find(attribute); at != std::string::npos;
         at = header.find(attribute, at + 1)) {
        // Spaces may stand between the name and the equals sign. If the name ends the header, the
        // search returns npos and this match does not count.
        const std::size_t after = header.find_first_not_of(' ', at + attribute.size());
        // The name must begin the header or follow whitespace, so "bytes" inside "mybytes=" is
        // passed over and the search goes on. The cast is needed because isspace is undefined for
        // negative char values.
        const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(header[at - 1]));
        if (starts && after != std::string::npos && header[after] == '=') return true;
    }
    return false;
}

// The rules every metadata stream of the file keeps: its packet header, XML and encoding.
void check_packet(const std::string& text, const std::string& where, const MetadataRuleNames& names,
                  RuleReport& report) {
    const XmpPacket packet(text);
    // Parsing alone is not enough: a packet that parses but has no rdf:RDF root fails the same
    // rule, with its own message.
    report.require(packet.valid() && has_rdf_root(packet), names.well_formed,
                   "The metadata is a well-formed XMP packet",
                   where + ": " + (packet.valid() ? "no rdf:RDF element" : packet.error()));
    const std::string header = xpacket_header(packet);
    report.require(!header_has(header, "bytes"), names.no_bytes,
                   "The XMP packet header has no bytes attribute", where + ": " + header);
    report.require(!header_has(header, "encoding"), names.no_encoding,
                   "The XMP packet header has no encoding attribute", where + ": " + header);
    if (named(names.utf8)) {
        // Tests the raw stream bytes and not the parsed packet, so the result does not depend on
        // the XML being well formed.
        report.require(is_utf8(text), names.utf8, "The XMP packet is encoded as UTF-8",
                       where + ": not UTF-8");
    }
}

void check_all_packets(const CheckedPdf& pdf, const MetadataRuleNames& names, RuleReport& report) {
    // Goes through every object of the file, so metadata attached to pages, images or other
    // objects is checked as well as the catalog's.
    for (QPDFObjectHandle object : pdf.pdf().getAllObjects()) {
        if (!object.isStream()) continue;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Type").isNameAndEquals("/Metadata")) continue;
        std::string text;
        try {
            text = bytes_of(object);
        } catch (const std::exception&) {
            // A stream whose data cannot be read is left out, and the loop goes on with the next
            // object.
            continue;
        }
        check_packet(text, CheckedPdf::where(object), names, report);
    }
}

// The catalog's metadata stream: present, typed /Metadata /XML and, in part 1, unfiltered.
bool check_catalog_stream(const CheckedPdf& pdf, const char* key_rule, const char* filter_rule,
                          RuleReport& report) {
    QPDFObjectHandle metadata = pdf.catalog().getKey("/Metadata");
    const bool is_stream = metadata.isStream();
    const bool typed = is_stream &&
                       metadata.getDict().getKey("/Type").isNameAndEquals("/Metadata") &&
                       metadata.getDict().getKey("/Subtype").isNameAndEquals("/XML");
    // A missing stream and a wrongly typed one break the same rule; only the message tells them
    // apart.
    report.require(typed, key_rule,
                   "The catalog has a metadata stream of Type /Metadata and Subtype /XML",
                   is_stream ? CheckedPdf::where(metadata) + ": Type or Subtype wrong"
                             : "the catalog has no metadata stream");
    if (is_stream && named(filter_rule)) {
        report.require(!metadata.getDict().hasKey("/Filter"), filter_rule,
                       "The catalog's metadata stream is not filtered",
                       CheckedPdf::where(metadata) + ": /Filter " +
                           metadata.getDict().getKey("/Filter").unparse());
    }
    // Returns whether there is a stream, not whether it is typed correctly, so a wrong Type or
    // Subtype is reported and the callers still go on to its properties.
    return is_stream;
}

void report_extension_fault(const ExtensionFault& fault, const MetadataRuleNames& names,
                            RuleReport& report) {
    // Faults carry part 1's test numbers. Fault 16 is reported as 6.7.8-16 in part 1 and as
    // 6.6.2.3.3-15 in part 2, where the shift is 1.
    const int test = fault.test - names.extension_shift;
    const std::string name =
        test <= 0 ? names.extension_general : rule(names.extension_clause, test);
    report.failed(name, "Extension schemas are described by the PDF/A extension schema container",
                  fault.found);
}

void mark_extension_rules_checked(const MetadataRuleNames& names, RuleReport& report) {
    report.checked(names.extension_general);
    // Starts at 2 because test 1 is the general rule in both tables. Part 1 thus marks 6.7.8-2 to
    // 6.7.8-19, and part 2 marks 6.6.2.3.3-1 to 6.6.2.3.3-18.
    for (int test = 2; test <= 19; ++test) {
        report.checked(rule(names.extension_clause, test - names.extension_shift));
    }
}

// A structure whose extension value type lists no fields: the description is incomplete, not
// the value wrong.
bool uses_undescribed_fields(const XmpNode& property, const std::string& type,
                             const ExtensionSchemas& extensions) {
    // The lookup uses the base type, since the extension types are keyed by plain type name.
    const auto found = extensions.types.find(base_value_type(type));
    return found != extensions.types.end() && found->second.fields.empty() &&
           property.form == XmpNode::Form::structure && !property.children.empty();
}

// Each property's schema is predefined or described by an extension schema, and its value
// has the schema's value type.
void check_properties(const std::vector<XmpNode>& properties, const ExtensionSchemas& extensions,
                      const MetadataRuleNames& names, RuleReport& report) {
    XmpStructTypes structs = predefined_struct_types(names.edition);
    // Extension types are laid over the predefined ones, so a type of the same name replaces the
    // predefined structure.
    for (const auto& [name, type] : extensions.types) structs[name] = type;
    report.checked(names.defined_property);
    report.checked(names.value_type);
    for (const XmpNode& property : properties) {
        // This property is the extension schema container itself, which read_extension_schemas has
        // already dealt with.
        if (property.ns == kPdfaExtensionNamespace && property.name == "schemas") continue;
        const std::string label = property.prefix + ":" + property.name;
        std::optional<std::string> type;
        // The predefined schemas are asked first, so an extension schema cannot change the type of
        // a predefined property.
        if (auto predefined = predefined_property_type(property.ns, property.name, names.edition)) {
            type = std::string(*predefined);
        } else if (auto found = extensions.properties.find({property.ns, property.name});
                   found != extensions.properties.end()) {
            type = found->second;
        }
        if (!type) {
            report.failed(names.defined_property,
                          "Each XMP property is in a predefined schema or an extension schema",
                          label + " (" + property.ns + ") is in none");
            // An unknown property always fails the defined-property rule. The general extension
            // rule fails too only if its namespace is neither predefined nor listed by an
            // extension schema, so a misspelt name in a known namespace gives one failure and not
            // two.
            bool described = is_predefined_namespace(property.ns, names.edition);
            for (const std::string& ns : extensions.namespaces)
                described = described || ns == property.ns;
            if (!described) {
                report.failed(names.extension_general,
                              "Extension schemas are described by the PDF/A extension schema "
                              "container",
                              "no extension schema describes " + property.ns);
            }
            continue;
        }
        std::string why;
        // Must come before the value type check, so that a gap in the schema's description is
        // reported as extension fault 16 and not as a wrong value.
        if (uses_undescribed_fields(property, *type, extensions)) {
            report_extension_fault(
                {16, label + ": its value type " + *type + " describes no fields"}, names, report);
        } else if (!has_value_type(property, *type, structs, why)) {
            report.failed(names.value_type, "Each XMP property has its schema's value type",
                          label + " is " + *type + ": " + why);
        }
    }
}

// A claim may be higher than the level being checked, but not lower: at level b, "A" fits, while
// at level a, "B" does not. "U" counts only from part 2 on. The match is one exact capital letter,
// so "b" and an empty value both fail.
bool conformance_fits(char level, int part, const std::string& conformance) {
    if (conformance.size() != 1) return false;
    const char claimed = conformance[0];
    if (level == 'a') return claimed == 'A';
    if (level == 'u') return claimed == 'A' || claimed == 'U';
    return claimed == 'A' || claimed == 'B' || (part > 1 && claimed == 'U');
}

void check_identification(const std::vector<XmpNode>& properties, const MetadataRuleNames& names,
                          RuleReport& report) {
    const Profile profile = report.profile();
    const XmpNode* part = nullptr;
    const XmpNode* conformance = nullptr;
    // The order fixes the numbering: the entry at index i is test 4 + i. Part 1 has 6 tests and
    // stops at amd (test 6); part 2 has 7 and reaches corr (test 7).
    static constexpr const char* kFields[] = {"part", "conformance", "amd", "corr"};
    // Marked before the loop, so these tests count as checked even when the packet holds none of
    // the fields.
    for (int i = 0; i < names.identification_tests - 3; ++i) {
        report.checked(rule(names.identification, 4 + i));
    }
    for (const XmpNode& property : properties) {
        // Properties are matched by namespace, whatever their prefix. A wrong prefix therefore
        // fails its own test, but the value is still used for the part and level tests.
        if (property.ns != kPdfaIdNamespace) continue;
        // These pointers refer into the caller's vector, which must stay unchanged while they are
        // used. If a field is repeated, the last one counts.
        if (property.name == "part") part = &property;
        if (property.name == "conformance") conformance = &property;
        for (int i = 0; i < names.identification_tests - 3; ++i) {
            if (property.name != kFields[i]) continue;
            report.require(property.prefix == "pdfaid", rule(names.identification, 4 + i),
                           "The identification schema's properties use the prefix pdfaid",
                           property.prefix + ":" + property.name);
        }
    }
    const char* id = names.identification;
    report.require(
        part != nullptr || conformance != nullptr, rule(id, 1),
        "The XMP identifies the PDF/A part and level (pdfaid)",
        "no pdfaid:part or pdfaid:conformance in the namespace " + std::string(kPdfaIdNamespace));
    // With neither field present only test 1 fails. With just one of them, the test for the other
    // fails below as missing.
    if (part == nullptr && conformance == nullptr) return;
    const std::string wanted = std::to_string(profile_part(profile));
    // The text is compared exactly, so "02" or " 2" does not match part 2. The message is built
    // even when the test passes, which is why it also guards against a null pointer.
    report.require(part != nullptr && part->text == wanted, rule(id, 2),
                   "pdfaid:part is the part the file conforms to",
                   part != nullptr ? "pdfaid:part is \"" + part->text + "\"" : "no pdfaid:part");
    report.require(
        conformance != nullptr &&
            conformance_fits(profile_level(profile), profile_part(profile), conformance->text),
        rule(id, 3), "pdfaid:conformance is the level the file conforms to",
        conformance != nullptr ? "pdfaid:conformance is \"" + conformance->text + "\""
                               : "no pdfaid:conformance");
}

// Maps each Info entry to its test number within the clause; the order of the rows does not
// matter, but the numbers do.
constexpr std::pair<const char*, int> kInfoTests[] = {
    {"CreationDate", 1}, {"Title", 2},   {"Author", 3},   {"Subject", 4},
    {"Keywords", 5},     {"Creator", 6}, {"Producer", 7}, {"ModDate", 8}};

void check_info_agreement(const CheckedPdf& pdf, const XmpPacket& packet, const char* clause,
                          RuleReport& report) {
    for (const auto& [entry, test] : kInfoTests) report.checked(rule(clause, test));
    for (const InfoDisagreement& found :
         info_xmp_disagreements(pdf.trailer().getKey("/Info"), packet)) {
        for (const auto& [entry, test] : kInfoTests) {
            // A disagreement is turned into its test number by name; an entry outside the table
            // yields no failure.
            if (found.entry != entry) continue;
            report.failed(
                rule(clause, test), "Each document information entry agrees with its XMP property",
                "Info " + found.entry + " \"" + found.info_value + "\", " + found.property +
                    (found.xmp_value ? " \"" + *found.xmp_value + "\"" : " absent"));
        }
    }
}

void check_pdfa_metadata(const CheckedPdf& pdf, RuleReport& report) {
    const MetadataRuleNames& names = profile_part(report.profile()) == 1 ? kPart1 : kPart2;
    check_all_packets(pdf, names, report);
    // Everything below needs the catalog's own packet. When it is absent or invalid, the
    // extension, property, identification and Info rules are not even marked as checked.
    if (!check_catalog_stream(pdf, names.catalog_key, names.unfiltered, report)) return;
    const XmpPacket* packet = pdf.xmp();
    if (packet == nullptr || !packet->valid()) return;
    const std::vector<XmpNode> properties = xmp_properties(*packet);
    mark_extension_rules_checked(names, report);
    // Faults are reported through the callback while the schemas are being read; the result then
    // goes to check_properties.
    const ExtensionSchemas extensions = read_extension_schemas(
        properties, predefined_struct_types(names.edition),
        [&](const ExtensionFault& fault) { report_extension_fault(fault, names, report); });
    check_properties(properties, extensions, names, report);
    check_identification(properties, names, report);
    if (named(names.info)) check_info_agreement(pdf, *packet, names.info, report);
}

void check_pdfua_identification(const std::vector<XmpNode>& properties, RuleReport& report) {
    const XmpNode* part = nullptr;
    // Pairs each field with the rule for its prefix. The presence and value of part are separate
    // rules, 5-1 and 5-2, tested after the loop.
    static constexpr std::pair<const char*, const char*> kFields[] = {
        {"part", "5-3"}, {"amd", "5-4"}, {"corr", "5-5"}};
    for (const auto& [field, rule_name] : kFields) report.checked(rule_name);
    for (const XmpNode& property : properties) {
        if (property.ns != kPdfuaIdNamespace) continue;
        if (property.name == "part") part = &property;
        for (const auto& [field, rule_name] : kFields) {
            if (property.name != field) continue;
            report.require(property.prefix == "pdfuaid", rule_name,
                           "The PDF/UA identification schema's properties use the prefix pdfuaid",
                           property.prefix + ":" + property.name);
        }
    }
    report.require(part != nullptr, "5-1", "The XMP identifies the PDF/UA part (pdfuaid:part)",
                   "no pdfuaid:part");
    // Without a part there is no value to compare, so 5-2 is left untested and only 5-1 fails.
    if (part == nullptr) return;
    report.require(part->text == "1", "5-2", "pdfuaid:part is 1",
                   "pdfuaid:part is \"" + part->text + "\"");
}

void check_pdfua_metadata(const CheckedPdf& pdf, RuleReport& report) {
    QPDFObjectHandle preferences = pdf.catalog().getKey("/ViewerPreferences");
    // The key is looked up only in a real dictionary. Missing or malformed preferences give null,
    // which fails the rule and is reported as absent.
    QPDFObjectHandle display = preferences.isDictionary() ? preferences.getKey("/DisplayDocTitle")
                                                          : QPDFObjectHandle::newNull();
    // The value must be a boolean and true; the type test comes first so that getBoolValue is
    // asked only of a boolean.
    report.require(display.isBool() && display.getBoolValue(), "7.1-10",
                   "The viewer preferences show the document title (DisplayDocTitle true)",
                   "catalog: DisplayDocTitle " +
                       (display.isNull() ? std::string("absent") : display.unparse()));
    if (!check_catalog_stream(pdf, "7.1-8", "", report)) return;
    const XmpPacket* packet = pdf.xmp();
    if (packet == nullptr || !packet->valid()) return;
    const std::vector<XmpNode> properties = xmp_properties(*packet);
    bool titled = false;
    for (const XmpNode& property : properties) {
        // The title is recognised by namespace and local name, so its prefix does not matter, and
        // its value is not looked at here.
        titled = titled || (property.ns == kDcNamespace && property.name == "title");
    }
    report.require(titled, "7.1-9", "The XMP metadata holds dc:title", "no dc:title");
    check_pdfua_identification(properties, report);
}

}  // namespace

// The report's profile decides which rules run: a PDF/UA profile gets only the PDF/UA rules, and
// any other profile gets the PDF/A ones.
void check_metadata(const CheckedPdf& pdf, RuleReport& report) {
    if (is_pdfua(report.profile())) {
        check_pdfua_metadata(pdf, report);
    } else {
        check_pdfa_metadata(pdf, report);
    }
}

}  // namespace pravel
