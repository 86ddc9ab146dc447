/*
 * Checks the parts of a PDF that show in its raw bytes, namely the header line, the binary comment
 * after it and the end-of-file marker, and then the trailer's ID and Encrypt keys.
 * check_file_bytes runs the three checks independently, so a failure in one does not hide those of
 * the others. Only failures are reported, and the profile decides how strict the header and ID
 * tests are.
 */
#include <cctype>
#include <cstring>

#include "verify/structure_checks.h"

namespace pravel::structure {

namespace {

// The cast is needed because isdigit is undefined for negative values, which bytes above 127
// become where char is signed.
bool is_digit(char byte) { return std::isdigit(static_cast<unsigned char>(byte)) != 0; }

// The length of the end-of-line marker at `at`: 2 for CR LF, 1 for CR or LF, 0 for none.
std::size_t eol_length(const std::string& bytes, std::size_t at) {
    if (at >= bytes.size()) return 0;
    if (bytes[at] == '\r') return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
    return bytes[at] == '\n' ? 1 : 0;
}

// PDF/A-1 names the header's form only as "%PDF-" and a version; the later parts and PDF/UA
// also bound the version to 1.0 ... 1.7 and end the line right after it.
void check_header(const std::string& bytes, RuleReport& report) {
    const bool part1 = profile_part(report.profile()) == 1 && !is_pdfua(report.profile());
    const bool form = bytes.size() >= 8 && bytes.compare(0, 5, "%PDF-") == 0 &&
                      is_digit(bytes[5]) && bytes[6] == '.' && is_digit(bytes[7]);
    const bool version = form && bytes[5] == '1' && bytes[7] <= '7';
    // "%PDF-1.7" fills bytes 0 to 7, so the line must end at 8. A shorter file gives 0.
    const std::size_t eol = eol_length(bytes, 8);
    if (!form || (!part1 && (!version || eol == 0))) {
        const std::size_t line = bytes.find_first_of("\r\n");
        fail(report, kHeader,
             "the file begins with '" + bytes.substr(0, std::min<std::size_t>(line, 16)) + "'");
    }
    // Without a line end there is no known place for the second line, so the comment rule fails
    // here for every profile.
    if (!form || eol == 0) {
        fail(report, kBinaryComment, "the header line does not end after its version");
        return;
    }
    // For a header ending in CR LF, the '%' must be at 10 and the four high bytes at 11 to 14, so
    // the file needs at least 15 bytes.
    const std::size_t comment = 8 + eol;
    bool binary = bytes.size() >= comment + 5 && bytes[comment] == '%';
    for (std::size_t i = 1; binary && i <= 4; ++i) {
        binary = static_cast<unsigned char>(bytes[comment + i]) > 127;
    }
    if (!binary) {
        fail(report, kBinaryComment, "the second line is no comment of four bytes above 127");
    }
}

void check_end_of_file(const std::string& bytes, RuleReport& report) {
    // The last marker counts, since each incremental update adds its own.
    const std::size_t marker = bytes.rfind("%%EOF");
    if (marker == std::string::npos) {
        fail(report, kEndOfFile, "the file has no %%EOF marker");
        return;
    }
    const std::size_t after = marker + 5;
    const std::size_t rest = bytes.size() - after;
    // One line end at most may follow: CR LF is 2 bytes and matches its length of 2, while two LFs
    // are 2 bytes against a length of 1 and fail.
    if (rest != 0 && eol_length(bytes, after) != rest) {
        fail(report, kEndOfFile, std::to_string(rest) + " bytes follow the last %%EOF marker");
    }
}

void check_trailer(const CheckedPdf& pdf, RuleReport& report) {
    QPDFObjectHandle trailer = pdf.trailer();
    QPDFObjectHandle id = trailer.getKey("/ID");
    const bool part1 = profile_part(report.profile()) == 1;
    bool valid = id.isArray();
    // For part 1 any array will do; otherwise it must hold exactly two strings.
    if (valid && !part1) {
        valid = id.getArrayNItems() == 2 && id.getArrayItem(0).isString() &&
                id.getArrayItem(1).isString();
    }
    if (!valid) {
        fail(report, kTrailerId,
             id.isNull() ? "the trailer has no ID" : "the trailer's ID is " + id.unparse());
    }
    QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
    if (!trailer.hasKey("/Encrypt")) return;
    fail(report, kNoEncrypt, "the trailer has an Encrypt key");
    QPDFObjectHandle permissions = encrypt.isDictionary() ? encrypt.getKey("/P") : encrypt;
    // Bit value 512 permits text extraction for accessibility. A P of -1 has it set, -513 does
    // not; a missing or non-integer P fails as well.
    if (!permissions.isInteger() || (permissions.getIntValue() & (1 << 9)) == 0) {
        fail(report, kUaEncryption, "the encryption dictionary's P is " + permissions.unparse());
    }
}

}  // namespace

void check_file_bytes(const CheckedPdf& pdf, RuleReport& report) {
    check_header(pdf.bytes(), report);
    check_end_of_file(pdf.bytes(), report);
    check_trailer(pdf, report);
}

}  // namespace pravel::structure
