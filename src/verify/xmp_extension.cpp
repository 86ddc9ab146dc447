/*
 * Checks the extension schema descriptions in a packet's properties and collects what they define:
 * property types, namespaces and structure types. Tables of expected fields drive check_struct,
 * while the read functions take values from the same nodes whether or not they passed, so one
 * fault does not hide later ones. Value type names are checked last, after all schemas are read,
 * because a property may use a type that a later schema defines. Faults go to the caller's
 * callback as they are found.
 */
#include "verify/xmp_extension.h"

#include "verify/xmp_schemas.h"

namespace pravel {

namespace {

using Fault = std::function<void(const ExtensionFault&)>;

// One field of an extension description's structure: its local name, the prefix it must be
// written with, the test that covers it, its type (Text, URI, a Seq of structures), whether it
// must be present.
enum class FieldKind { text, uri, sequence };
enum class Presence { required, optional };

// `test` is the number reported for whatever is wrong with this field: missing, written with
// another prefix or of the wrong kind.
struct FieldRule {
    const char* name;
    int test;
    FieldKind kind;
    Presence presence;
};

// Fields are recognised by namespace `ns` and local name. `prefix` is compared afterwards, so a
// field under another prefix gives a fault but is still found and read.
struct StructRule {
    const char* ns;
    const char* prefix;
    std::vector<FieldRule> fields;
};

// `property` and `valueType` may be absent, so a schema that describes neither gives no fault
// here.
const StructRule kSchemaRule{kPdfaSchemaNamespace,
                             "pdfaSchema",
                             {{"schema", 3, FieldKind::text, Presence::required},
                              {"namespaceURI", 4, FieldKind::uri, Presence::required},
                              {"prefix", 5, FieldKind::text, Presence::required},
                              {"property", 6, FieldKind::sequence, Presence::optional},
                              {"valueType", 7, FieldKind::sequence, Presence::optional}}};
const StructRule kPropertyRule{kPdfaPropertyNamespace,
                               "pdfaProperty",
                               {{"name", 8, FieldKind::text, Presence::required},
                                {"valueType", 9, FieldKind::text, Presence::required},
                                {"category", 10, FieldKind::text, Presence::required},
                                {"description", 11, FieldKind::text, Presence::required}}};
const StructRule kTypeRule{kPdfaTypeNamespace,
                           "pdfaType",
                           {{"type", 12, FieldKind::text, Presence::required},
                            {"namespaceURI", 13, FieldKind::uri, Presence::required},
                            {"prefix", 14, FieldKind::text, Presence::required},
                            {"description", 15, FieldKind::text, Presence::required},
                            {"field", 16, FieldKind::sequence, Presence::optional}}};
// With all three fields optional, this table faults a field just for its prefix or kind, not for
// being absent.
const StructRule kFieldRule{kPdfaFieldNamespace,
                            "pdfaField",
                            {{"name", 17, FieldKind::text, Presence::optional},
                             {"valueType", 18, FieldKind::text, Presence::optional},
                             {"description", 19, FieldKind::text, Presence::optional}}};

// The first match wins when a field is repeated. The pointer leads into node.children and holds as
// long as that vector is unchanged.
const XmpNode* field_named(const XmpNode& node, const char* ns, const char* name) {
    for (const XmpNode& field : node.children) {
        if (field.ns == ns && field.name == name) return &field;
    }
    return nullptr;
}

// An absent field, one that is not simple and an empty one all give "". Callers that must tell
// these apart use field_named.
std::string text_of(const XmpNode& node, const char* ns, const char* name) {
    const XmpNode* field = field_named(node, ns, name);
    return field != nullptr && field->form == XmpNode::Form::simple ? field->text : "";
}

// Text and URI are treated alike: a simple value is asked for and its characters are not examined.
// A sequence must be a Seq whose items are all structures; an empty Seq fits.
bool fits_kind(const XmpNode& field, FieldKind kind) {
    if (kind != FieldKind::sequence) return field.form == XmpNode::Form::simple;
    if (field.form != XmpNode::Form::array || field.array_kind != "Seq") return false;
    for (const XmpNode& item : field.children) {
        if (item.form != XmpNode::Form::structure) return false;
    }
    return true;
}

// Checks the fields of one description structure against `rule`; unknown fields break test 1.
void check_struct(const XmpNode& node, const StructRule& rule, const std::string& where,
                  const Fault& fault) {
    if (node.form != XmpNode::Form::structure) {
        fault({1, where + ": not a structure"});
        // Without this return each required field would be reported missing as well, on top of the
        // real fault.
        return;
    }
    for (const XmpNode& field : node.children) {
        bool known = false;
        for (const FieldRule& field_rule : rule.fields) {
            // Namespace and name must both match, so a field with a familiar name from a foreign
            // namespace is reported as undefined.
            known = known || (field.ns == rule.ns && field.name == field_rule.name);
        }
        if (!known) fault({1, where + ": field " + field.prefix + ":" + field.name + " undefined"});
    }
    for (const FieldRule& field_rule : rule.fields) {
        const XmpNode* field = field_named(node, rule.ns, field_rule.name);
        const std::string label = where + ": " + rule.prefix + ":" + field_rule.name;
        // At most one fault per rule, in the order missing, prefix, kind. A schema X without its
        // prefix field gives test 5 and "extension schema X: pdfaSchema:prefix missing".
        if (field == nullptr) {
            if (field_rule.presence == Presence::required)
                fault({field_rule.test, label + " missing"});
        } else if (field->prefix != rule.prefix) {
            fault({field_rule.test, label + " written with prefix \"" + field->prefix + "\""});
        } else if (!fits_kind(*field, field_rule.kind)) {
            fault({field_rule.test, label + " has the wrong value type"});
        }
    }
}

// Returns a reference, so an absent field needs an empty vector that outlives the call, hence the
// static. An array of another kind than Seq is still read; check_struct is what reports it.
const std::vector<XmpNode>& items_of(const XmpNode& node, const char* ns, const char* name) {
    static const std::vector<XmpNode> none;
    const XmpNode* field = field_named(node, ns, name);
    return field != nullptr && field->form == XmpNode::Form::array ? field->children : none;
}

void read_value_types(const XmpNode& schema, const std::string& where, ExtensionSchemas& out,
                      const Fault& fault) {
    for (const XmpNode& type : items_of(schema, kPdfaSchemaNamespace, "valueType")) {
        const std::string type_where =
            where + ", value type " + text_of(type, kPdfaTypeNamespace, "type");
        check_struct(type, kTypeRule, type_where, fault);
        // Types are keyed by name alone, across all schemas. A second description of the same name
        // reuses the entry: its namespace replaces the first and its fields are added to those
        // already there.
        XmpStructType& defined = out.types[text_of(type, kPdfaTypeNamespace, "type")];
        defined.ns = text_of(type, kPdfaTypeNamespace, "namespaceURI");
        for (const XmpNode& field : items_of(type, kPdfaTypeNamespace, "field")) {
            check_struct(field, kFieldRule, type_where + ", field", fault);
            defined.fields[text_of(field, kPdfaFieldNamespace, "name")] =
                text_of(field, kPdfaFieldNamespace, "valueType");
        }
    }
}

// The schema's own namespace URI becomes half of each key, so two schemas can describe properties
// of the same name without clashing.
void read_properties(const XmpNode& schema, const std::string& where, ExtensionSchemas& out,
                     const Fault& fault) {
    const std::string ns = text_of(schema, kPdfaSchemaNamespace, "namespaceURI");
    for (const XmpNode& property : items_of(schema, kPdfaSchemaNamespace, "property")) {
        const std::string name = text_of(property, kPdfaPropertyNamespace, "name");
        const std::string property_where = where + ", property " + name;
        check_struct(property, kPropertyRule, property_where, fault);
        const std::string category = text_of(property, kPdfaPropertyNamespace, "category");
        // check_struct has already reported a missing category under test 10; testing for presence
        // avoids a second fault for it.
        if (field_named(property, kPdfaPropertyNamespace, "category") != nullptr &&
            category != "external" && category != "internal") {
            fault({10, property_where + ": category \"" + category + "\""});
        }
        // A property described twice keeps the value type of its last description.
        out.properties[{ns, name}] = text_of(property, kPdfaPropertyNamespace, "valueType");
    }
}

// Every valueType an extension names must be one the packet or the XMP standard defines.
void check_types_defined(const ExtensionSchemas& out, const XmpStructTypes& known,
                         const Fault& fault) {
    // Works on a copy, as `known` belongs to the caller. The packet's types go in second and so
    // take the place of predefined ones with the same name.
    XmpStructTypes all = known;
    for (const auto& [name, type] : out.types) all[name] = type;
    for (const auto& [key, type] : out.properties) {
        if (!is_known_value_type(type, all)) {
            fault({9, "property " + key.second + ": value type \"" + type + "\" undefined"});
        }
    }
    // Fields may refer to any type in `all`, including one defined after their own or their own
    // type itself.
    for (const auto& [name, type] : out.types) {
        for (const auto& [field, field_type] : type.fields) {
            if (!is_known_value_type(field_type, all)) {
                fault({18, "value type " + name + ", field " + field + ": value type \"" +
                               field_type + "\" undefined"});
            }
        }
    }
}

}  // namespace

ExtensionSchemas read_extension_schemas(const std::vector<XmpNode>& properties,
                                        const XmpStructTypes& known, const Fault& fault) {
    ExtensionSchemas out;
    for (const XmpNode& container : properties) {
        if (container.ns != kPdfaExtensionNamespace || container.name != "schemas") continue;
        // A wrong prefix or array kind is reported, but the children are read all the same, so
        // that their own faults and definitions are not lost.
        if (container.prefix != "pdfaExtension" || container.form != XmpNode::Form::array ||
            container.array_kind != "Bag") {
            fault(
                {2, container.prefix + ":schemas is not a Bag written with prefix pdfaExtension"});
        }
        for (const XmpNode& schema : container.children) {
            const std::string ns = text_of(schema, kPdfaSchemaNamespace, "namespaceURI");
            const std::string where = "extension schema " + ns;
            check_struct(schema, kSchemaRule, where, fault);
            // One entry for each schema, in document order; a namespace described twice appears
            // twice.
            out.namespaces.push_back(ns);
            read_value_types(schema, where, out, fault);
            read_properties(schema, where, out, fault);
        }
    }
    // Runs once, outside the loop, when the types of all containers are in `out`.
    check_types_defined(out, known, fault);
    return out;
}

}  // namespace pravel
