/*
 * Checks the rules on a PDF's XMP metadata in two ways. The table test assembles XMP packets from
 * small string helpers, puts them into a PDF through builder_of() and compares the rules that
 * metadata_report() finds broken with those each row names. The list test uses the same path on
 * one full file, but compares the rules that were checked with the published rule list, and is
 * skipped when that list is not there. Rows are grouped by subject and joined by cases().
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/test_support.h"
#include "verify/pdf_builder.h"
#include "verify/rule_groups.h"
#include "verify/rule_list.h"

namespace pravel {
namespace {

using test::PdfBuilder;

// An XMP packet: its header's attributes and the rdf:Descriptions inside rdf:RDF.
std::string packet(
    const std::string& descriptions,
    const std::string& header = "begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'") {
    // The x and rdf prefixes are declared here, so the parts passed in may use rdf: without
    // declaring it. `descriptions` goes in unescaped, which NotWellFormed uses: it appends an
    // <rdf:Description> that is never closed.
    return "<?xpacket " + header +
           "?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
           descriptions + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// One rdf:Description: `declarations` are its xmlns attributes (and short-form properties).
std::string description(const std::string& declarations, const std::string& body = "") {
    // `declarations` lands inside the start tag, so a simple property can be given there as an
    // attribute: kXmp + " xmp:Label='x'" declares the prefix and sets the property at once. `body`
    // is for values that need elements, such as lists.
    return "<rdf:Description rdf:about='' " + declarations + ">" + body + "</rdf:Description>";
}

// `prefix` changes the name but not the namespace it is bound to. With "pdfa" the properties are
// still the identification ones to an XML parser, and what fails is the demand for the usual
// prefix, 6.6.4-4 and 6.6.4-5. Part and conformance are both written, so the NoPart row has to
// call description() itself.
std::string pdfaid(const std::string& part, const std::string& conformance,
                   const std::string& prefix = "pdfaid") {
    return description("xmlns:" + prefix + "='http://www.aiim.org/pdfa/ns/id/' " + prefix +
                       ":part='" + part + "' " + prefix + ":conformance='" + conformance + "'");
}

// The PDF/UA counterpart, which has a part but no conformance level.
std::string pdfuaid(const std::string& part, const std::string& prefix = "pdfuaid") {
    return description("xmlns:" + prefix + "='http://www.aiim.org/pdfua/ns/id/' " + prefix +
                       ":part='" + part + "'");
}

const std::string kDc = "xmlns:dc='http://purl.org/dc/elements/1.1/'";
const std::string kXmp = "xmlns:xmp='http://ns.adobe.com/xap/1.0/'";
// Uses kDc and description(), and kUa below uses this string. Strings at namespace scope in one
// source file are initialised in the order of their definitions, so each has to stay below those
// it is made from.
const std::string kTitle =
    description(kDc,
                "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Report</rdf:li>"
                "</rdf:Alt></dc:title>");

// An extension schema describing the property `name` of http://example.org/ns/ (prefix ex),
// with `property_fields` as the pdfaProperty fields and `types` as pdfaSchema:valueType.
std::string extension(const std::string& property_fields, const std::string& types = "",
                      const std::string& property_prefix = "pdfaProperty") {
    // `property_prefix` sets just the declaration. The elements in `property_fields` have to be
    // written with the same prefix, or the packet uses one that is not declared, so
    // ExtensionPropertyFieldsOtherPrefix passes "prop" to both functions. `types` is placed beside
    // the property list within the same schema entry.
    return description(
        "xmlns:pdfaExtension='http://www.aiim.org/pdfa/ns/extension/' "
        "xmlns:pdfaSchema='http://www.aiim.org/pdfa/ns/schema#' "
        "xmlns:" +
            property_prefix +
            "='http://www.aiim.org/pdfa/ns/property#' "
            "xmlns:pdfaType='http://www.aiim.org/pdfa/ns/type#' "
            "xmlns:pdfaField='http://www.aiim.org/pdfa/ns/field#'",
        "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType='Resource'>"
        "<pdfaSchema:schema>Example</pdfaSchema:schema>"
        "<pdfaSchema:namespaceURI>http://example.org/ns/</pdfaSchema:namespaceURI>"
        "<pdfaSchema:prefix>ex</pdfaSchema:prefix>"
        "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType='Resource'>" +
            property_fields + "</rdf:li></rdf:Seq></pdfaSchema:property>" + types +
            "</rdf:li></rdf:Bag></pdfaExtension:schemas>");
}

// Describes a property that is always called count, the one the rows set through example_value().
// The defaults form a valid description, and a row changes one argument to spoil one field.
std::string property_fields(const std::string& value_type, const std::string& category = "internal",
                            const std::string& prefix = "pdfaProperty") {
    // Wraps a value in a prefixed element: field("name", "count") gives
    // <pdfaProperty:name>count</pdfaProperty:name> with the default prefix.
    const auto field = [&](const std::string& name, const std::string& value) {
        return "<" + prefix + ":" + name + ">" + value + "</" + prefix + ":" + name + ">";
    };
    return field("name", "count") + field("valueType", value_type) + field("category", category) +
           field("description", "How many");
}

// Defines a structure type Point with a single field x of type Integer. A pt:x of 4 is thus
// described, while the pt:y in ExtensionStructureUnknownField is not.
const std::string kPointType =
    "<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType='Resource'>"
    "<pdfaType:type>Point</pdfaType:type>"
    "<pdfaType:namespaceURI>http://example.org/point/</pdfaType:namespaceURI>"
    "<pdfaType:prefix>pt</pdfaType:prefix><pdfaType:description>A point</pdfaType:description>"
    "<pdfaType:field><rdf:Seq><rdf:li rdf:parseType='Resource'>"
    "<pdfaField:name>x</pdfaField:name><pdfaField:valueType>Integer</pdfaField:valueType>"
    "<pdfaField:description>Across</pdfaField:description>"
    "</rdf:li></rdf:Seq></pdfaType:field></rdf:li></rdf:Seq></pdfaSchema:valueType>";

// The two namespaces have to match those in extension() and kPointType to the letter, since that
// is what ties a value to its description. Used without an extension schema, the value belongs to
// an undescribed namespace.
std::string example_value(const std::string& body) {
    return description("xmlns:ex='http://example.org/ns/' xmlns:pt='http://example.org/point/'",
                       body);
}

// Encodes bytes for the ASCIIHexDecode filter, whose data ends with ">". The letter A, byte 0x41,
// gives "41>".
std::string hex(const std::string& bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string text;
    // Read as unsigned char because the packet's default header holds bytes above 0x7F. Where char
    // is signed those would be negative, and c >> 4 would index before the start of kDigits.
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text + ">";
}

// Writes a byte order mark and then each character followed by a zero byte, so "a" becomes FF FE
// 61 00. This is right for ASCII only, which is why the rows that use it pass a header with an
// empty begin in place of the default one.
std::string utf16le(const std::string& ascii) {
    std::string text = "\xFF\xFE";
    // Adds the zero as a char. As a string literal, "\0" would count as empty and add nothing.
    for (char c : ascii) text += std::string(1, c) + '\0';
    return text;
}

// Four bytes for each character, low byte first, with no byte order mark: "<" becomes 3C 00 00 00.
// A reader has to tell the encoding from the pattern of the zero bytes.
std::string utf32le(const std::string& ascii) {
    std::string text;
    for (char c : ascii) text += std::string(1, c) + std::string(3, '\0');
    return text;
}

// An aggregate filled in by position. The last three members have defaults that break no rule, so
// a row names them only when they are its subject, and has to give the ones in between as well.
struct MetadataCase {
    const char* name;
    Profile profile;
    // When this is empty, builder_of() writes no stream and no /Metadata entry, which is something
    // other than an empty stream.
    std::string packet;            // the catalog's metadata stream's data; none without
    std::set<std::string> failed;  // exactly the metadata rules the file breaks
    std::string info = {};         // the Info dictionary's entries; none without
    // Doubles as the switch for the encoding: when it mentions ASCIIHex, builder_of() encodes the
    // packet, so the filter named and the data agree.
    std::string stream_entries = "/Type /Metadata /Subtype /XML";
    // The title display is on by default because PDF/UA asks for it. Otherwise each PDF/UA row
    // would break 7.1-10 as well.
    std::string catalog_entries = "/ViewerPreferences << /DisplayDocTitle true >>";
};

const std::string kPart1 = pdfaid("1", "B");
const std::string kPart2 = pdfaid("2", "B");
// Holds a title beside the identification, since a PDF/UA packet without one breaks 7.1-9, as
// UaWithoutTitle shows.
const std::string kUa = pdfuaid("1") + kTitle;

// Rows on the stream's presence and on the part and level it claims. A missing stream is expected
// to give one failure, 6.7.2-1 in part 1 or 7.1-8 in PDF/UA, and not further ones for the
// identification and title that are missing with it.
std::vector<MetadataCase> identification_cases() {
    return {
        {"Part1Identified", Profile::pdfa1b, packet(kPart1), {}},
        {"Part2Identified", Profile::pdfa2b, packet(kPart2), {}},
        {"NoMetadataStream", Profile::pdfa1b, "", {"6.7.2-1"}},
        {"NoMetadataStreamPart3", Profile::pdfa3b, "", {"6.6.2.1-1"}},
        {"SubtypeText",
         Profile::pdfa2b,
         packet(kPart2),
         {"6.6.2.1-1"},
         "",
         "/Type /Metadata /Subtype /Text"},
        {"PartOtherThanChecked", Profile::pdfa1b, packet(kPart2), {"6.7.11-2"}},
        {"NoPart",
         Profile::pdfa2b,
         packet(
             description("xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:conformance='B'")),
         {"6.6.4-2"}},
        {"NoIdentification", Profile::pdfa2b, packet(kTitle), {"6.6.4-1"}},
        // A level-u file conforms to level b as well; a level-b file not to level u.
        {"LevelUCheckedAsB", Profile::pdfa2b, packet(pdfaid("2", "U")), {}},
        {"LevelBCheckedAsU", Profile::pdfa2u, packet(kPart2), {"6.6.4-3"}},
        {"LevelUInPart1", Profile::pdfa1b, packet(pdfaid("1", "U")), {"6.7.11-3"}},
        {"LowerCaseLevel", Profile::pdfa2b, packet(pdfaid("2", "b")), {"6.6.4-3"}},
        {"OtherPrefix", Profile::pdfa2b, packet(pdfaid("2", "B", "pdfa")), {"6.6.4-4", "6.6.4-5"}},
        // Part 1's identification schema has no corr property.
        {"CorrInPart1",
         Profile::pdfa1b,
         packet(kPart1 + description("xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' "
                                     "pdfaid:corr='2005'")),
         {"6.7.9-2"}},
        {"UaIdentified", Profile::pdfua1, packet(kUa), {}},
        {"UaWithoutTitle", Profile::pdfua1, packet(pdfuaid("1")), {"7.1-9"}},
        {"UaPartTwo", Profile::pdfua1, packet(pdfuaid("2") + kTitle), {"5-2"}},
        {"UaOtherPrefix", Profile::pdfua1, packet(pdfuaid("1", "ua") + kTitle), {"5-3"}},
        {"UaNoIdentification", Profile::pdfua1, packet(kTitle), {"5-1"}},
        {"UaTitleNotDisplayed",
         Profile::pdfua1,
         packet(kUa),
         {"7.1-10"},
         "",
         "/Type /Metadata /Subtype /XML",
         "/ViewerPreferences << /DisplayDocTitle false >>"},
        {"UaNoMetadataStream", Profile::pdfua1, "", {"7.1-8"}},
    };
}

// Rows on the packet as bytes: filter, header attributes, XML syntax and encoding. Part 1 forbids
// a filter on the stream and part 2 does not, so the same hex-encoded stream fails once and passes
// once. A bytes and an encoding attribute have separate rules in part 1, 6.7.5-1 and 6.7.5-2.
std::vector<MetadataCase> packet_cases() {
    return {
        {"FilteredPart1",
         Profile::pdfa1b,
         packet(kPart1),
         {"6.7.2-2"},
         "",
         "/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode"},
        {"FilteredPart2",
         Profile::pdfa2b,
         packet(kPart2),
         {},
         "",
         "/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode"},
        {"BytesInHeader",
         Profile::pdfa2b,
         packet(kPart2, "begin='' bytes='1200' id='W5M0MpCehiHzreSzNTczkc9d'"),
         {"6.6.2.1-2"}},
        {"EncodingInHeader",
         Profile::pdfa1b,
         packet(kPart1, "encoding='UTF-8' begin='' id='W5M0MpCehiHzreSzNTczkc9d'"),
         {"6.7.5-2"}},
        // An attribute whose name only ends in "bytes" is no bytes attribute.
        {"BeginHoldsTheWordBytes",
         Profile::pdfa1b,
         packet(kPart1, "begin='' id='bytes' xbytes='1'"),
         {}},
        {"BytesAfterAValueNamedBytes",
         Profile::pdfa1b,
         packet(kPart1, "begin='' id='bytes' bytes='1'"),
         {"6.7.5-1"}},
        {"NotWellFormed", Profile::pdfa2b, packet(kPart2 + "<rdf:Description>"), {"6.6.2.1-4"}},
        {"NoRdf",
         Profile::pdfa1b,
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>",
         {"6.7.9-1", "6.7.11-1"}},
        // XMP admits UTF-16 and UTF-32; part 2 and 3 require UTF-8.
        {"Utf16Part1", Profile::pdfa1b, utf16le(packet(kPart1, "begin='' id='x'")), {}},
        {"Utf32Part1", Profile::pdfa1b, utf32le(packet(kPart1, "begin='' id='x'")), {}},
        {"Utf16Part2", Profile::pdfa2b, utf16le(packet(kPart2, "begin='' id='x'")), {"6.6.2.1-5"}},
    };
}

// Rows on properties of schemas that need no description in the file. A value of the wrong type
// breaks 6.7.9-3 in part 1 and 6.6.2.3.1-2 in part 2.
std::vector<MetadataCase> schema_cases() {
    // Puts a valid identification in front, so that the rows are not reported for lacking one.
    const auto part2 = [](const std::string& body) { return packet(kPart2 + body); };
    // PredefinedValues gathers accepted forms that a strict reader might turn down: a date of year
    // and month, fractional seconds with a zone, and a rating of 2.5. The rows after it each spoil
    // one thing, such as a Bag where dc:creator needs the ordered Seq, or a page size whose height
    // is in the wrong namespace.
    return {
        {"PredefinedValues",
         Profile::pdfa2b,
         part2(
             description(kDc + " " + kXmp + " xmp:CreateDate='2024-01-02T03:04:05.5+01:00'",
                         "<dc:date><rdf:Seq><rdf:li>2024-01</rdf:li></rdf:Seq></dc:date>"
                         "<xmp:Rating>2.5</xmp:Rating>"
                         "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType='Resource' "
                         "xmlns:xmpGImg='http://ns.adobe.com/xap/1.0/g/img/'>"
                         "<xmpGImg:width>16</xmpGImg:width></rdf:li></rdf:Alt></xmp:Thumbnails>")),
         {}},
        {"DateWithTwoZones",
         Profile::pdfa2b,
         part2(description(kXmp + " xmp:CreateDate='2024-01-02T03:04:05Z+01:00'")),
         {"6.6.2.3.1-2"}},
        {"LangAltItemWithoutLang",
         Profile::pdfa1b,
         packet(kPart1 + description(kDc,
                                     "<dc:title><rdf:Alt><rdf:li>Report</rdf:li></rdf:Alt>"
                                     "</dc:title>")),
         {"6.7.9-3"}},
        {"BagForSeq",
         Profile::pdfa2b,
         part2(
             description(kDc, "<dc:creator><rdf:Bag><rdf:li>Ann</rdf:li></rdf:Bag></dc:creator>")),
         {"6.6.2.3.1-2"}},
        {"BooleanInCapitals",
         Profile::pdfa2b,
         part2(description("xmlns:xmpRights='http://ns.adobe.com/xap/1.0/rights/' "
                           "xmpRights:Marked='TRUE'")),
         {"6.6.2.3.1-2"}},
        {"FieldOfAnotherNamespace",
         Profile::pdfa2b,
         part2(description("xmlns:xmpTPg='http://ns.adobe.com/xap/1.0/t/pg/' "
                           "xmlns:stDim='http://ns.adobe.com/xap/1.0/sType/Dimensions#'",
                           "<xmpTPg:MaxPageSize rdf:parseType='Resource'><stDim:w>1</stDim:w>"
                           "<xmpTPg:h>2</xmpTPg:h></xmpTPg:MaxPageSize>")),
         {"6.6.2.3.1-2"}},
        {"UnknownPropertyOfKnownSchema",
         Profile::pdfa1b,
         packet(kPart1 + description(kXmp + " xmp:Author='Ann'")),
         {"6.7.9-2"}},
        // xmp:Label came with the 2005 edition: part 1 does not know it, part 2 does.
        {"LabelInPart1",
         Profile::pdfa1b,
         packet(kPart1 + description(kXmp + " xmp:Label='x'")),
         {"6.7.9-2"}},
        {"LabelInPart2", Profile::pdfa2b, part2(description(kXmp + " xmp:Label='x'")), {}},
        {"UndescribedNamespace",
         Profile::pdfa2b,
         part2(example_value("<ex:count>3</ex:count>")),
         {"6.6.2.3.1-1", "6.6.2.3.2-1"}},
    };
}

// Rows on schemas that the file describes itself. Most pair a description with the same value, so
// the fault lies in the one or in the other.
std::vector<MetadataCase> extension_cases() {
    const auto part2 = [](const std::string& body) { return packet(kPart2 + body); };
    // A value that fits the type Integer. ExtensionValueOfOtherType replaces it with 3.5 to break
    // the value and leave the description valid.
    const std::string count = example_value("<ex:count>3</ex:count>");
    // With a foreign prefix none of the four fields is accepted as written, and the row expects
    // four rules, 6.6.2.3.3-7 to 6.6.2.3.3-10. Leaving out the description alone gives just the
    // last of them, and a private category gives 6.6.2.3.3-9, or 6.7.8-10 in part 1.
    return {
        {"ExtensionDescribesProperty",
         Profile::pdfa2b,
         part2(extension(property_fields("Integer")) + count),
         {}},
        {"ExtensionValueOfOtherType",
         Profile::pdfa2b,
         part2(extension(property_fields("Integer")) + example_value("<ex:count>3.5</ex:count>")),
         {"6.6.2.3.1-2"}},
        {"ExtensionCategoryOther",
         Profile::pdfa2b,
         part2(extension(property_fields("Integer", "private")) + count),
         {"6.6.2.3.3-9"}},
        {"ExtensionCategoryOtherPart1",
         Profile::pdfa1b,
         packet(kPart1 + extension(property_fields("Integer", "private")) + count),
         {"6.7.8-10"}},
        {"ExtensionUndefinedType",
         Profile::pdfa2b,
         part2(extension(property_fields("Counter")) + count),
         {"6.6.2.3.3-8"}},
        {"ExtensionPropertyFieldsOtherPrefix",
         Profile::pdfa2b,
         part2(extension(property_fields("Integer", "internal", "prop"), "", "prop") + count),
         {"6.6.2.3.3-7", "6.6.2.3.3-8", "6.6.2.3.3-9", "6.6.2.3.3-10"}},
        {"ExtensionPropertyWithoutDescription",
         Profile::pdfa2b,
         part2(extension("<pdfaProperty:name>count</pdfaProperty:name>"
                         "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>"
                         "<pdfaProperty:category>internal</pdfaProperty:category>") +
               count),
         {"6.6.2.3.3-10"}},
        {"ExtensionStructureType",
         Profile::pdfa2b,
         part2(extension(property_fields("Bag Point"), kPointType) +
               example_value("<ex:count><rdf:Bag><rdf:li rdf:parseType='Resource'><pt:x>4</pt:x>"
                             "</rdf:li></rdf:Bag></ex:count>")),
         {}},
        {"ExtensionStructureUnknownField",
         Profile::pdfa2b,
         part2(extension(property_fields("Bag Point"), kPointType) +
               example_value("<ex:count><rdf:Bag><rdf:li rdf:parseType='Resource'><pt:y>4</pt:y>"
                             "</rdf:li></rdf:Bag></ex:count>")),
         {"6.6.2.3.1-2"}},
    };
}

// Rows on the agreement between the Info dictionary and the packet. Part 1 demands it. In part 2 a
// title found in Info alone is expected to pass.
std::vector<MetadataCase> info_cases() {
    // The two dates are one instant in different zones: 03:04:05+01:00 is 02:04:05Z. InfoAgrees
    // gives each in the other's form, so dates have to be compared as instants and not as text.
    // InfoDateOtherInstant's 03:04:05Z is an hour later and fails.
    const std::string dates = description(kXmp +
                                          " xmp:CreateDate='2024-01-02T02:04:05Z' "
                                          "xmp:ModifyDate='2024-01-02T03:04:05+01:00'");
    // The German title comes first on purpose: code that took the first item instead of the
    // x-default one would accept "Bericht" and refuse "Report".
    const std::string titles =
        description(kDc,
                    "<dc:title><rdf:Alt><rdf:li xml:lang='de'>Bericht</rdf:li>"
                    "<rdf:li xml:lang='x-default'>Report</rdf:li></rdf:Alt></dc:title>");
    // Two creators, so an /Author that equals the first one still does not agree with the list.
    const std::string creators = description(
        kDc, "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>");
    const std::string part1 = kPart1 + dates + titles;
    // InfoUtf16Title has the same three characters twice, as FEFF 00E9 0074 00E9 in Info and as C3
    // A9 74 C3 A9 in the packet, so both sides need decoding before they are compared.
    // InfoTitleNotAString points /Title at object 3, the page dictionary.
    return {
        {"InfoAgrees",
         Profile::pdfa1b,
         packet(part1),
         {},
         "/Title (Report) /CreationDate (D:20240102030405+01'00') /ModDate (D:20240102020405Z)"},
        // The office writes "Z'" after the time.
        {"InfoDateWithApostropheAfterZ",
         Profile::pdfa1b,
         packet(part1),
         {},
         "/CreationDate (D:20240102020405Z')"},
        {"InfoDateOtherInstant",
         Profile::pdfa1b,
         packet(part1),
         {"6.7.3-1"},
         "/CreationDate (D:20240102030405Z)"},
        {"InfoTitleOtherThanDefault",
         Profile::pdfa1b,
         packet(part1),
         {"6.7.3-2"},
         "/Title (Bericht)"},
        {"InfoAuthorOfTwoCreators",
         Profile::pdfa1b,
         packet(part1 + creators),
         {"6.7.3-3"},
         "/Author (Ann)"},
        {"InfoEntriesWithoutProperties",
         Profile::pdfa1b,
         packet(kPart1),
         {"6.7.3-4", "6.7.3-5", "6.7.3-6", "6.7.3-7"},
         "/Subject (S) /Keywords (K) /Creator (C) /Producer (P)"},
        // A UTF-16 text string agrees with the same text in the packet.
        {"InfoUtf16Title",
         Profile::pdfa1b,
         packet(kPart1 + description(kDc,
                                     "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>"
                                     "\xC3\xA9t\xC3\xA9</rdf:li></rdf:Alt></dc:title>")),
         {},
         "/Title <FEFF00E9007400E9>"},
        {"InfoTitleNotAString", Profile::pdfa1b, packet(part1), {"6.7.3-2"}, "/Title 3 0 R"},
        {"InfoDisagreesInPart2", Profile::pdfa2b, packet(kPart2), {}, "/Title (Report)"},
    };
}

// Joins the groups into one table. A new group has to be added to the list here, or its rows are
// never run. Names have to be unique across the groups, not just within one.
std::vector<MetadataCase> cases() {
    std::vector<MetadataCase> all;
    for (auto group :
         {identification_cases, packet_cases, schema_cases, extension_cases, info_cases}) {
        // The vector that group() returns lives until the loop is done, so its rows can be moved
        // out rather than copied.
        for (MetadataCase& test_case : group()) all.push_back(std::move(test_case));
    }
    return all;
}

// Adds the metadata stream first and the Info dictionary second. The builder starts with four
// objects, so the stream is object 5, the number written into the catalog.
PdfBuilder builder_of(const MetadataCase& test_case) {
    PdfBuilder pdf;
    std::string catalog = test_case.catalog_entries;
    if (!test_case.packet.empty()) {
        // Looks at the row's own entries, so a row turns the encoding on by naming the filter and
        // needs no flag.
        const bool hex_filtered = test_case.stream_entries.find("ASCIIHex") != std::string::npos;
        pdf.objects.push_back(PdfBuilder::stream(
            test_case.stream_entries, hex_filtered ? hex(test_case.packet) : test_case.packet));
        catalog += " /Metadata 5 0 R";
    }
    pdf.objects[0] = "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>";
    if (!test_case.info.empty()) {
        pdf.objects.push_back("<< " + test_case.info + " >>");
        // The size after the push is the number of the object just added: 6 with a metadata stream
        // before it and 5 without one, so the number cannot be a fixed one here.
        pdf.trailer_entries += " /Info " + std::to_string(pdf.objects.size()) + " 0 R";
    }
    return pdf;
}

// The way both tests go from a builder to a result. The profile is a parameter of its own, so the
// list test can check one file against each profile. The report is returned by value, and callers
// read it once the scratch directory and the opened file are out of scope.
RuleReport metadata_report(const PdfBuilder& builder, Profile profile) {
    test::ScratchDir scratch;
    test::write_file(scratch / "case.pdf", builder.build());
    const CheckedPdf pdf(scratch / "case.pdf");
    RuleReport report(profile);
    check_metadata(pdf, report);
    return report;
}

// GoogleTest finds this overload through the argument's namespace and prints the row's name with a
// failure, in place of a dump of the object.
void PrintTo(const MetadataCase& test_case, std::ostream* out) { *out << test_case.name; }

class MetadataRulesTest : public testing::TestWithParam<MetadataCase> {};

// Compares the set of broken rules with the row's, so a rule too many fails the test just as a
// missing one does.
TEST_P(MetadataRulesTest, BreaksExactlyItsRules) {
    const MetadataCase& test_case = GetParam();
    const RuleReport report = metadata_report(builder_of(test_case), test_case.profile);
    std::set<std::string> failed;
    // Collects the places each rule was reported for, one to a line, to be printed if the sets
    // differ.
    std::string explained;
    for (const RuleFailure& failure : report.failures()) {
        failed.insert(failure.rule);
        for (const std::string& where : failure.where) {
            explained += failure.rule + ": " + where + "\n";
        }
    }
    EXPECT_EQ(failed, test_case.failed) << explained;
}

INSTANTIATE_TEST_SUITE_P(Cases, MetadataRulesTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<MetadataCase>& info) {
                             return std::string(info.param.name);
                         });

// The metadata rules that the public rule sets list for each profile are the ones the group
// names, no more and no fewer: a rule under a wrong number would show here.
TEST(MetadataRulesListTest, RulesAreTheListedOnes) {
    const std::vector<test::ListedRule> rules = test::listed_rules();
    // The list comes from a corpus outside the test's own files, so an empty list skips the test
    // instead of failing it.
    if (rules.empty()) GTEST_SKIP() << "no rule list in " << test::shared_pdfa_corpus();
    std::map<std::string, std::set<std::string>> listed;  // "PDFA-1B" -> rules
    for (const auto& [profile, clause, rule] : rules) {
        // Part 1 numbers its clauses differently, and the prefix below depends on it. Looking for
        // the prefix at position 0 covers each level of part 1.
        const bool part1 = profile.rfind("PDFA-1", 0) == 0;
        // In PDF/A the metadata rules share a clause prefix, "6.7." in part 1 and "6.6." in the
        // other parts. Clause 6.6.1 under PDFA-1B is thus left out, as it deals with actions
        // there. PDF/UA has no such clause: its rules are clause 5 and three single rules of 7.1.
        const bool metadata = profile == "PDFUA-1" ? clause == "5" || rule == "7.1-8" ||
                                                         rule == "7.1-9" || rule == "7.1-10"
                                                   : clause.rfind(part1 ? "6.7." : "6.6.", 0) == 0;
        if (metadata) listed[profile].insert(rule);
    }
    // One packet with both identifications, a title and an extension schema. It need not pass for
    // each profile, since the test looks at which rules were checked and not at which were broken.
    // The profile and the empty set given here are not read.
    MetadataCase full{"Full",
                      Profile::pdfa1b,
                      packet(kPart1 + pdfuaid("1") + kTitle + extension(property_fields("Text"))),
                      {}};
    for (Profile profile : kProfiles) {
        const std::string key = test::list_key(profile);
        // A profile that the list lacks gives an empty set through listed[key], so it shows up as
        // a mismatch and is not passed over.
        EXPECT_EQ(metadata_report(builder_of(full), profile).checked_rules(), listed[key]) << key;
    }
}

}  // namespace
}  // namespace pravel
