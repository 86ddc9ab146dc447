#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "verify/checked_pdf.h"
#include "verify/rule_report.h"

// The pieces of check_file_structure, one file each: the bytes (header, trailer, end of file),
// the syntax of objects, streams and cross-reference tables as they are written, and the objects
// themselves (filters, limits, content streams).
namespace pravel::structure {

// A rule about the file's structure, named as each part of ISO 19005 and ISO 14289-1 number it;
// nullptr where a profile has no such rule.
struct Rule {
    const char* part1;        // PDF/A-1
    const char* later;        // PDF/A-2 and PDF/A-3
    const char* ua;           // PDF/UA-1
    const char* description;  // what the rule requires
};

// The rule's name in `profile`; nullptr when the profile has none.
[[nodiscard]] const char* rule_name(const Rule& rule, Profile profile);

// Records a failure of `rule` when the report's profile has it.
void fail(RuleReport& report, const Rule& rule, std::string where);

// The implementation limits of the profile's part.
struct Limits {
    bool part1 = true;
    double max_real = 32767.0;
    double min_real = 0.0;  // the smallest magnitude of a real other than zero
    std::size_t max_string = 65535;
    std::size_t max_devicen = 8;
};
[[nodiscard]] Limits limits_of(Profile profile);

extern const Rule kHeader;
extern const Rule kBinaryComment;
extern const Rule kTrailerId;
extern const Rule kNoEncrypt;
extern const Rule kEndOfFile;
extern const Rule kLinearizedId;
extern const Rule kXrefSubsectionSpace;
extern const Rule kXrefKeywordEol;
extern const Rule kNoXrefStream;
extern const Rule kHexEven;
extern const Rule kHexDigits;
extern const Rule kStreamLength;
extern const Rule kStreamKeywords;
extern const Rule kStreamExternal;
extern const Rule kStreamFilters;
extern const Rule kUtf8Names;
extern const Rule kObjectSyntax;
extern const Rule kInlineFilters;
extern const Rule kNoEmbeddedFileKey;
extern const Rule kNoEmbeddedFiles;
extern const Rule kPermsKeys;
extern const Rule kSigRefDigest;
extern const Rule kIntegerRange;
extern const Rule kRealRange;
extern const Rule kStringLength;
extern const Rule kNameLength;
extern const Rule kRealNearZero;
extern const Rule kArraySize;
extern const Rule kDictSize;
extern const Rule kObjectCount;
extern const Rule kQNesting;
extern const Rule kDeviceNComponents;
extern const Rule kCidValue;
extern const Rule kPageBoundaries;
extern const Rule kNoOptionalContent;
extern const Rule kUaEncryption;

// Every rule above, for naming them checked.
extern const Rule* const kAllRules[];
extern const std::size_t kAllRulesCount;

// Header, binary comment, the last end-of-file marker, the trailer's ID and Encrypt keys.
void check_file_bytes(const CheckedPdf& pdf, RuleReport& report);

// The objects as written: hexadecimal strings, the obj/endobj and stream/endstream keywords,
// stream lengths, cross-reference tables, and the limits of numbers, strings, names, arrays and
// dictionaries; in the file's body and in its object streams.
void check_object_syntax(const CheckedPdf& pdf, RuleReport& report);

// The objects as qpdf reads them: stream filters and external data, embedded files, optional
// content, permissions, DeviceN and CID limits, page boundaries, and the tokens of every content
// stream (limits, q nesting, inline image filters).
void check_object_rules(const CheckedPdf& pdf, RuleReport& report);

// The tokens of one content stream (`data`, decoded), named `where` in a failure: the limits of
// its operands, the nesting of q and Q, the filters of its inline images.
void scan_content(const CheckedPdf& pdf, RuleReport& report, const std::string& data,
                  const std::string& where);

// Whether `byte` is white space as PDF defines it, or an end-of-line byte.
[[nodiscard]] inline bool is_pdf_space(unsigned char byte) {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t' || byte == '\f' ||
           byte == '\0';
}
[[nodiscard]] inline bool is_eol(unsigned char byte) { return byte == '\n' || byte == '\r'; }

// The limits that hold for single tokens: integers, reals, strings and names. `raw` is the token
// as written, `value` the string's or name's bytes.
void check_integer_token(RuleReport& report, const Limits& limits, const std::string& raw,
                         const std::string& where);
void check_real_token(RuleReport& report, const Limits& limits, const std::string& raw,
                      const std::string& where);
void check_string_length(RuleReport& report, const Limits& limits, std::size_t length,
                         const std::string& where);
void check_name_length(RuleReport& report, std::string_view name, const std::string& where);

}  // namespace pravel::structure
