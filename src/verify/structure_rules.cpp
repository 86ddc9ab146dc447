/*
 * Defines the file structure rules, picks a rule's name and limits for a profile, checks single
 * tokens against those limits, and runs the whole group. check_file_structure first names the
 * profile's rules as checked, then hands the file to the byte, syntax and object checks. A failure
 * goes through fail, which looks up the rule's name for the report's profile and drops the failure
 * if there is none. The rule tables are constant; results gather in the report.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "verify/rule_groups.h"
#include "verify/structure_checks.h"

namespace pravel {

namespace structure {

// A const object at namespace scope is local to its source file by default. The extern
// declarations in structure_checks.h give these rules external linkage, so that header must stay
// included above them.
const Rule kHeader{"6.1.2-1", "6.1.2-1", "6.1-1",
                   "The file begins at its first byte with the header %PDF-1.n (n from 0 to 7) "
                   "on a line of its own"};
const Rule kBinaryComment{"6.1.2-2", "6.1.2-2", nullptr,
                          "The header line is followed at once by a comment whose first four "
                          "bytes are each above 127"};
const Rule kTrailerId{"6.1.3-1", "6.1.3-1", nullptr,
                      "The file trailer holds the file identifier ID, an array of two strings"};
const Rule kNoEncrypt{"6.1.3-2", "6.1.3-2", nullptr, "The file trailer has no Encrypt key"};
const Rule kEndOfFile{"6.1.3-3", "6.1.3-3", nullptr,
                      "Nothing follows the last %%EOF marker but one optional end-of-line marker"};
const Rule kLinearizedId{"6.1.3-4", nullptr, nullptr,
                         "A linearized file's first-page trailer and its last trailer hold the "
                         "same ID"};
const Rule kXrefSubsectionSpace{"6.1.4-1", nullptr, nullptr,
                                "A cross-reference subsection header separates its first object "
                                "number and its count by one space"};
const Rule kXrefKeywordEol{"6.1.4-2", "6.1.4-2", nullptr,
                           "The xref keyword is followed by one end-of-line marker and then the "
                           "first subsection header"};
const Rule kNoXrefStream{"6.1.4-3", nullptr, nullptr, "No cross-reference stream is used"};
const Rule kHexEven{"6.1.6-1", "6.1.6-1", nullptr,
                    "A hexadecimal string has an even number of digits"};
const Rule kHexDigits{"6.1.6-2", "6.1.6-2", nullptr,
                      "A hexadecimal string holds nothing but the digits 0-9, A-F, a-f and white "
                      "space"};
const Rule kStreamLength{"6.1.7-1", "6.1.7.1-1", nullptr,
                         "A stream's Length is the number of its bytes between the end-of-line "
                         "after stream and the end-of-line before endstream"};
const Rule kStreamKeywords{"6.1.7-2", "6.1.7.1-2", nullptr,
                           "The stream keyword is followed by CR LF or LF, the endstream keyword "
                           "is preceded by an end-of-line marker"};
const Rule kStreamExternal{"6.1.7-3", "6.1.7.1-3", nullptr,
                           "A stream dictionary has no F, FFilter or FDecodeParms key"};
// One name can stand for different rules: 6.1.10-1 is this rule in PDF/A-1 but kInlineFilters in
// PDF/A-2 and 3, so a name has to be read together with its profile.
const Rule kStreamFilters{"6.1.10-1", "6.1.7.2-1", nullptr,
                          "A stream uses standard filters only, never LZWDecode, and Crypt only "
                          "with the Identity crypt filter"};
const Rule kUtf8Names{nullptr, "6.1.8-1", nullptr,
                      "Font names, colourant names and structure type names are valid UTF-8"};
const Rule kObjectSyntax{"6.1.8-1", "6.1.9-1", nullptr,
                         "An indirect object is written as an end-of-line, number, one white "
                         "space, generation, one white space, obj and an end-of-line, and ends "
                         "with an end-of-line, endobj and an end-of-line"};
const Rule kInlineFilters{"6.1.10-2", "6.1.10-1", nullptr,
                          "An inline image uses standard filters only, never LZW or Crypt"};
const Rule kNoEmbeddedFileKey{"6.1.11-1", nullptr, nullptr, "A file specification has no EF key"};
const Rule kNoEmbeddedFiles{"6.1.11-2", nullptr, nullptr,
                            "The name dictionary has no EmbeddedFiles key"};
const Rule kPermsKeys{nullptr, "6.1.12-1", nullptr,
                      "A permissions dictionary holds no keys but UR3 and DocMDP"};
const Rule kSigRefDigest{nullptr, "6.1.12-2", nullptr,
                         "With DocMDP, a signature reference dictionary has no DigestLocation, "
                         "DigestMethod or DigestValue"};
const Rule kIntegerRange{"6.1.12-1", "6.1.13-1", nullptr,
                         "An integer lies between -2147483648 and 2147483647"};
// The text states both limits because a rule has one description for all profiles. The value
// compared comes from limits_of, so a changed limit has to be changed in both places.
const Rule kRealRange{"6.1.12-2", "6.1.13-2", nullptr,
                      "A real number's magnitude is at most 32767 (PDF/A-1) or 3.403e38"};
const Rule kStringLength{"6.1.12-3", "6.1.13-3", nullptr,
                         "A string is at most 65535 bytes long (PDF/A-1) or 32767"};
const Rule kNameLength{"6.1.12-4", "6.1.13-4", nullptr, "A name is at most 127 bytes long"};
// PDF/A-1 has no name for this rule, and min_real stays 0.0 there, so no magnitude can fall below
// it.
const Rule kRealNearZero{nullptr, "6.1.13-5", nullptr,
                         "A real number other than zero has a magnitude of at least 1.175e-38"};
const Rule kArraySize{"6.1.12-5", nullptr, nullptr, "An array holds at most 8191 elements"};
const Rule kDictSize{"6.1.12-6", nullptr, nullptr, "A dictionary holds at most 4095 entries"};
const Rule kObjectCount{"6.1.12-7", "6.1.13-7", nullptr,
                        "The file holds at most 8388607 indirect objects"};
const Rule kQNesting{"6.1.12-8", "6.1.13-8", nullptr, "q and Q pairs nest at most 28 levels deep"};
const Rule kDeviceNComponents{"6.1.12-9", "6.1.13-9", nullptr,
                              "A DeviceN colour space has at most 8 colourants (PDF/A-1) or 32"};
const Rule kCidValue{"6.1.12-10", "6.1.13-10", nullptr, "A CMap maps to no CID above 65535"};
const Rule kPageBoundaries{nullptr, "6.1.13-11", nullptr,
                           "Every page boundary is at least 3 and at most 14400 units wide and "
                           "high"};
const Rule kNoOptionalContent{"6.1.13-1", nullptr, nullptr, "The catalog has no OCProperties key"};
// Bits of P are counted from 1 at the low end, so the 10th is the mask 1 << 9, or 512. Apart from
// kHeader, this is the one rule here with a PDF/UA-1 name.
const Rule kUaEncryption{nullptr, nullptr, "7.16-1",
                         "An encrypted file's encryption dictionary has a P key whose 10th bit "
                         "(content extraction for accessibility) is set"};

// check_file_structure names rules as checked from this list, so a new rule has to be added here
// as well as defined above and declared in the header.
const Rule* const kAllRules[] = {&kHeader,
                                 &kBinaryComment,
                                 &kTrailerId,
                                 &kNoEncrypt,
                                 &kEndOfFile,
                                 &kLinearizedId,
                                 &kXrefSubsectionSpace,
                                 &kXrefKeywordEol,
                                 &kNoXrefStream,
                                 &kHexEven,
                                 &kHexDigits,
                                 &kStreamLength,
                                 &kStreamKeywords,
                                 &kStreamExternal,
                                 &kStreamFilters,
                                 &kUtf8Names,
                                 &kObjectSyntax,
                                 &kInlineFilters,
                                 &kNoEmbeddedFileKey,
                                 &kNoEmbeddedFiles,
                                 &kPermsKeys,
                                 &kSigRefDigest,
                                 &kIntegerRange,
                                 &kRealRange,
                                 &kStringLength,
                                 &kNameLength,
                                 &kRealNearZero,
                                 &kArraySize,
                                 &kDictSize,
                                 &kObjectCount,
                                 &kQNesting,
                                 &kDeviceNComponents,
                                 &kCidValue,
                                 &kPageBoundaries,
                                 &kNoOptionalContent,
                                 &kUaEncryption};
// Computed here because the header declares the array without a size, so other source files cannot
// take its sizeof.
const std::size_t kAllRulesCount = sizeof(kAllRules) / sizeof(kAllRules[0]);

const char* rule_name(const Rule& rule, Profile profile) {
    if (is_pdfua(profile)) return rule.ua;
    return profile_part(profile) == 1 ? rule.part1 : rule.later;
}

void fail(RuleReport& report, const Rule& rule, std::string where) {
    if (const char* name = rule_name(rule, report.profile())) {
        report.failed(name, rule.description, std::move(where));
    }
}

Limits limits_of(Profile profile) {
    Limits limits;
    // The member defaults are the PDF/A-1 values, so that part skips this block. PDF/UA-1 takes
    // the later values whatever its part number, though check_file_structure returns before the
    // syntax and object checks for it.
    if (profile_part(profile) != 1 || is_pdfua(profile)) {
        limits.part1 = false;
        limits.max_real = 3.403e38;
        limits.min_real = 1.175e-38;
        limits.max_string = 32767;
        limits.max_devicen = 32;
    }
    return limits;
}

void check_integer_token(RuleReport& report, const Limits& /*limits*/, const std::string& raw,
                         const std::string& where) {
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would fail a valid integer.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(raw.c_str(), &end, 10);
    // Both ends are inclusive: 2147483647 and -2147483648 pass, 2147483648 fails. A number too
    // long for long long comes back clamped with ERANGE and fails too.
    if (errno == ERANGE || value > 2147483647LL || value < -2147483648LL) {
        fail(report, kIntegerRange, where + ": " + raw);
    }
}

void check_real_token(RuleReport& report, const Limits& limits, const std::string& raw,
                      const std::string& where) {
    // Dropping the sign lets one comparison cover both ends: in PDF/A-1, -32768.0 has magnitude
    // 32768 and breaks the limit of 32767. A number too large for a double becomes infinity and
    // fails as well.
    const double magnitude = std::fabs(std::strtod(raw.c_str(), nullptr));
    if (magnitude > limits.max_real) fail(report, kRealRange, where + ": " + raw);
    // Zero is exempt, or every 0.0 would fail in PDF/A-2 and 3. A magnitude of 1e-40 fails there,
    // being below 1.175e-38.
    if (magnitude != 0.0 && magnitude < limits.min_real) {
        fail(report, kRealNearZero, where + ": " + raw);
    }
}

void check_string_length(RuleReport& report, const Limits& limits, std::size_t length,
                         const std::string& where) {
    // A length equal to the limit passes: PDF/A-2 allows 32767 bytes but not 32768, which PDF/A-1
    // still accepts.
    if (length > limits.max_string) {
        fail(report, kStringLength, where + ": a string of " + std::to_string(length) + " bytes");
    }
}

// Takes no Limits because the bound is 127 bytes in each part that has the rule. A size of 128 is
// the slash and 127 bytes and passes; 129 fails and is reported as 128 bytes.
void check_name_length(RuleReport& report, std::string_view name, const std::string& where) {
    // `name` starts with its slash, which is not part of its length.
    if (name.size() > 128) {
        fail(report, kNameLength,
             where + ": a name of " + std::to_string(name.size() - 1) + " bytes");
    }
}

}  // namespace structure

void check_file_structure(const CheckedPdf& pdf, RuleReport& report) {
    // Naming the rules first puts those without a failure into the report as well. A later failure
    // adds no second entry, since the checked names are a set.
    for (std::size_t i = 0; i < structure::kAllRulesCount; ++i) {
        if (const char* name = structure::rule_name(*structure::kAllRules[i], report.profile())) {
            report.checked(name);
        }
    }
    structure::check_file_bytes(pdf, report);
    // PDF/UA-1 leaves the syntax and the limits to the PDF standard.
    if (is_pdfua(report.profile())) return;
    structure::check_object_syntax(pdf, report);
    structure::check_object_rules(pdf, report);
}

}  // namespace pravel
