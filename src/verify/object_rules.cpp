/*
 * Walks the parsed objects of a PDF and reports those that break rules on limits, names, filters,
 * file specifications, content streams, page boxes and the catalog. One ObjectRules does the work:
 * run visits the indirect objects, walk descends through the direct values inside them, and
 * decoded content goes to scan_content. Pages and the catalog come last, because the catalog rules
 * need the signature references gathered by the walk. The limits come from the report's profile,
 * and part1 loosens or drops some rules. Exceptions are caught per object and per page, so one
 * unreadable item does not end the checks.
 */
#include <cmath>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <set>
#include <vector>

#include "verify/structure_checks.h"

namespace pravel::structure {

namespace {

// Both limits are compared with >, so exactly 8388607 objects (2^23 - 1) or a CID of exactly 65535
// still passes.
constexpr long long kMaxObjects = 8388607;
constexpr long long kMaxCid = 65535;
// Counts direct nesting inside one indirect object, from 0. A value at depth 64 is still checked
// and one at 65 is left alone, which bounds the recursion of walk.
constexpr int kMaxWalkDepth = 64;

// Takes the length of a sequence from its lead byte, then asks for that many bytes of the form
// 10xxxxxx. For C3 A9, extra is 1, A9 & C0 gives 80, and the position moves by 2 to the end. Empty
// text passes.
bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t extra = 0;
        if (lead < 0x80) {
            extra = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
        } else {
            // A continuation byte cannot lead, C0 and C1 could begin only overlong forms, and F5
            // and above would lie past U+10FFFF.
            return false;
        }
        // A sequence cut off by the end of the text must fail before the loop indexes past it. E9
        // as the last of 4 bytes gives 3 + 2 >= 4.
        if (at + extra >= text.size()) return false;
        for (std::size_t i = 1; i <= extra; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        }
        at += extra + 1;
    }
    return true;
}

// getStreamData throws when the general-purpose filters cannot decode the stream, so callers keep
// this inside a try block. The bytes are copied and do not depend on the buffer afterwards.
std::string stream_text(QPDFObjectHandle stream) {
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// What the walk over every object gathers for the rules that look at the whole file.
class ObjectRules {
  public:
    // Both arguments are kept as references and must outlive this object.
    ObjectRules(const CheckedPdf& pdf, RuleReport& report)
        : m_pdf(pdf), m_report(report), m_limits(limits_of(report.profile())) {}

    void run();

  private:
    void indirect(QPDFObjectHandle object);
    void walk(QPDFObjectHandle object, const std::string& where, int depth);
    void array(QPDFObjectHandle object, const std::string& where);
    void dictionary(QPDFObjectHandle object, const std::string& where);
    void utf8_name(QPDFObjectHandle name, const std::string& what, const std::string& where);
    void stream_dictionary(QPDFObjectHandle stream, const std::string& where);
    void content(QPDFObjectHandle stream, const std::string& where);
    void cmap(QPDFObjectHandle stream, const std::string& where);
    void pages();
    void page(QPDFObjectHandle page, const std::string& where);
    void page_boundaries(QPDFObjectHandle page, const std::string& where);
    void catalog();

    const CheckedPdf& m_pdf;
    RuleReport& m_report;
    Limits m_limits;
    // Streams that content has taken up, by object and generation number.
    std::set<QPDFObjGen> m_scanned;
    // Filled by dictionary during the walk and read by catalog, which can judge them once it knows
    // whether the permissions have DocMDP.
    std::vector<QPDFObjectHandle> m_signature_references;
};

// The loop over the objects has to finish before catalog runs, or m_signature_references would be
// incomplete. Too many objects is reported but does not stop the other checks.
void ObjectRules::run() {
    QPDF& pdf = m_pdf.pdf();
    if (static_cast<long long>(pdf.getObjectCount()) > kMaxObjects) {
        fail(m_report, kObjectCount,
             "the file has " + std::to_string(pdf.getObjectCount()) + " objects");
    }
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        try {
            indirect(object);
        } catch (const std::exception& error) {
            // qpdf reads what it can of a damaged file; an object it cannot read is not written
            // as an indirect object is.
            fail(m_report, kObjectSyntax,
                 CheckedPdf::where(object) + ": it cannot be read: " + error.what());
        }
    }
    pages();
    catalog();
}

// A stream is not a dictionary to qpdf, so walk would pass over it; its dictionary is fetched and
// walked instead, under the stream's own name.
void ObjectRules::indirect(QPDFObjectHandle object) {
    const std::string where = CheckedPdf::where(object);
    if (!object.isStream()) {
        walk(object, where, 0);
        return;
    }
    QPDFObjectHandle dict = object.getDict();
    stream_dictionary(object, where);
    walk(dict, where, 0);
    // Form XObjects and tiling patterns are the streams recognised here as content. Page contents
    // are read by page, and the glyph procedures of Type 3 fonts by dictionary.
    if (dict.getKey("/Subtype").isNameAndEquals("/Form") ||
        dict.getKey("/PatternType").isInteger()) {
        content(object, where);
    }
    if (dict.getKey("/Type").isNameAndEquals("/CMap")) cmap(object, where);
}

void ObjectRules::walk(QPDFObjectHandle object, const std::string& where, int depth) {
    if (depth > kMaxWalkDepth) return;
    if (object.isArray()) {
        array(object, where);
        for (QPDFObjectHandle item : object.getArrayAsVector()) {
            // Indirect children are visited by run in their own right. Following them here would
            // report them twice and could loop on references that form a cycle, such as Parent and
            // Kids.
            if (!item.isIndirect()) walk(item, where, depth + 1);
        }
    } else if (object.isDictionary()) {
        dictionary(object, where);
        for (const auto& entry : object.getDictAsMap()) {
            if (!entry.second.isIndirect()) walk(entry.second, where, depth + 1);
        }
    }
}

// Colour spaces carry no Type, so they are recognised by their first element. Arrays with fewer
// than two items have no colourant to look at.
void ObjectRules::array(QPDFObjectHandle object, const std::string& where) {
    if (object.getArrayNItems() < 2) return;
    QPDFObjectHandle family = object.getArrayItem(0);
    QPDFObjectHandle names = object.getArrayItem(1);
    if (family.isNameAndEquals("/Separation")) {
        utf8_name(names, "colourant", where);
    } else if (family.isNameAndEquals("/DeviceN") && names.isArray()) {
        const auto count = static_cast<std::size_t>(names.getArrayNItems());
        if (count > m_limits.max_devicen) {
            fail(m_report, kDeviceNComponents,
                 where + ": a DeviceN colour space of " + std::to_string(count) + " colourants");
        }
        for (QPDFObjectHandle name : names.getArrayAsVector()) {
            utf8_name(name, "colourant", where);
        }
    }
}

// A missing key reads as null, which equals no name, so the tests below need no check for presence
// first. One dictionary may match several of them.
void ObjectRules::dictionary(QPDFObjectHandle object, const std::string& where) {
    QPDFObjectHandle type = object.getKey("/Type");
    if (object.hasKey("/EF") &&
        (type.isNameAndEquals("/Filespec") || object.hasKey("/F") || object.hasKey("/UF"))) {
        fail(m_report, kNoEmbeddedFileKey, where + ": a file specification with EF");
    }
    if (type.isNameAndEquals("/Font")) utf8_name(object.getKey("/BaseFont"), "font", where);
    if (type.isNameAndEquals("/FontDescriptor")) {
        utf8_name(object.getKey("/FontName"), "font", where);
    }
    // Type is optional in a structure element, so a dictionary with both S and P is taken for one
    // too. utf8_name ignores an S that is not a name.
    if (type.isNameAndEquals("/StructElem") || (object.hasKey("/S") && object.hasKey("/P"))) {
        utf8_name(object.getKey("/S"), "structure type", where);
    }
    if (type.isNameAndEquals("/SigRef")) m_signature_references.push_back(object);
    if (object.getKey("/Subtype").isNameAndEquals("/Type3")) {
        QPDFObjectHandle procedures = object.getKey("/CharProcs");
        if (procedures.isDictionary()) {
            for (auto& entry : procedures.getDictAsMap()) {
                QPDFObjectHandle procedure = entry.second;
                // A procedure is reported under its own object, not the font's, because several
                // fonts may share it and content scans it just once.
                if (procedure.isStream()) content(procedure, CheckedPdf::where(procedure));
            }
        }
    }
}

void ObjectRules::utf8_name(QPDFObjectHandle name, const std::string& what,
                            const std::string& where) {
    if (!name.isName()) return;
    const std::string text = name.getName();
    // getName gives the name with its slash and with #xx escapes resolved, so the slash is cut off
    // and the real bytes are tested. /Caf#C3#A9 passes, while /Caf#E9 fails because E9 wants two
    // more bytes. The report uses unparse, which writes such bytes as escapes again.
    if (!valid_utf8(std::string_view(text).substr(1))) {
        fail(m_report, kUtf8Names,
             where + ": the " + what + " name " + name.unparse() + " is no UTF-8");
    }
}

void ObjectRules::stream_dictionary(QPDFObjectHandle stream, const std::string& where) {
    static const std::set<std::string> kStandard = {
        "/ASCIIHexDecode",  "/ASCII85Decode",  "/FlateDecode",
        "/RunLengthDecode", "/CCITTFaxDecode", "/JBIG2Decode",
        "/DCTDecode",       "/JPXDecode",      "/Crypt"};
    QPDFObjectHandle dict = stream.getDict();
    // These keys place the stream's data in an external file.
    for (const char* key : {"/F", "/FFilter", "/FDecodeParms"}) {
        if (dict.hasKey(key)) fail(m_report, kStreamExternal, where + ": the key " + key);
    }
    QPDFObjectHandle filter = dict.getKey("/Filter");
    QPDFObjectHandle parameters = dict.getKey("/DecodeParms");
    // A single filter becomes a list of one, so both forms share the loop. With no Filter the list
    // holds one null, which the name test skips.
    std::vector<QPDFObjectHandle> filters =
        filter.isArray() ? filter.getArrayAsVector() : std::vector<QPDFObjectHandle>{filter};
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (!filters[i].isName()) continue;
        const std::string name = filters[i].getName();
        const bool lzw = name == "/LZWDecode" || name == "/LZW";
        // LZW is refused whatever part1 says. With part1 set other names pass; without it the name
        // must be in kStandard, and Crypt must also pass the test below.
        bool allowed = !lzw && (m_limits.part1 || kStandard.count(name) != 0);
        if (allowed && name == "/Crypt" && !m_limits.part1) {
            // A DecodeParms array runs parallel to Filter, so item i belongs to filter i. A crypt
            // filter without a Name defaults to Identity, hence a Name that is something else is
            // what gets refused.
            QPDFObjectHandle parameter =
                parameters.isArray() ? parameters.getArrayItem(static_cast<int>(i)) : parameters;
            allowed = !parameter.isDictionary() || !parameter.hasKey("/Name") ||
                      parameter.getKey("/Name").isNameAndEquals("/Identity");
        }
        if (!allowed) fail(m_report, kStreamFilters, where + ": the filter " + name);
    }
}

void ObjectRules::content(QPDFObjectHandle stream, const std::string& where) {
    // The stream is marked before it is decoded, so one that fails is not tried again when it is
    // reached by another path.
    if (!m_scanned.insert(stream.getObjGen()).second) return;
    try {
        scan_content(m_pdf, m_report, stream_text(stream), where);
    } catch (const std::exception&) {
        // Data that cannot be decoded is no content to check here; its filter rules tell.
    }
}

// The CIDs a CMap maps to: "lo hi cid" per range, "code cid" per single code.
void ObjectRules::cmap(QPDFObjectHandle stream, const std::string& where) {
    std::string text;
    try {
        text = stream_text(stream);
    } catch (const std::exception&) {
        return;
    }
    auto input = std::make_shared<BufferInputSource>(where, text);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    // Operands are gathered only between begincidrange or begincidchar and the next word that
    // starts with "end". Other words leave the section as it is but drop the operands read so far.
    enum class Section { none, range, single } section = Section::none;
    std::vector<QPDFTokenizer::Token> operands;
    long long highest = 0;
    for (;;) {
        const QPDFTokenizer::Token token = tokenizer.readToken(input, where, true);
        const QPDFTokenizer::token_type_e type = token.getType();
        // Bad tokens are returned, not thrown, because of the last argument of readToken. Reading
        // stops there, and the highest CID found up to then is still judged.
        if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad) break;
        if (type == QPDFTokenizer::tt_word) {
            const std::string& word = token.getValue();
            section = word == "begincidrange"     ? Section::range
                      : word == "begincidchar"    ? Section::single
                      : word.rfind("end", 0) == 0 ? Section::none
                                                  : section;
            operands.clear();
            continue;
        }
        if (section == Section::none) continue;
        operands.push_back(token);
        const std::size_t wanted = section == Section::range ? 3 : 2;
        if (operands.size() < wanted) continue;
        long long cid = std::atoll(operands.back().getValue().c_str());
        if (section == Section::range && operands[0].getType() == QPDFTokenizer::tt_string) {
            long long low = 0;
            long long high = 0;
            for (unsigned char byte : operands[0].getValue()) low = low * 256 + byte;
            for (unsigned char byte : operands[1].getValue()) high = high * 256 + byte;
            // The last code of a range maps to the highest CID. For <0000> <00FF> 65400, low is 0
            // and high is 255, so cid becomes 65655, which is over the limit. A range whose end
            // lies below its start adds nothing.
            cid += std::max(0LL, high - low);
        }
        highest = std::max(highest, cid);
        operands.clear();
    }
    if (highest > kMaxCid) {
        fail(m_report, kCidValue, where + ": the CMap maps to CID " + std::to_string(highest));
    }
}

void ObjectRules::pages() {
    const std::vector<QPDFObjectHandle>& pages = m_pdf.pages();
    for (std::size_t index = 0; index < pages.size(); ++index) {
        try {
            page(pages[index], CheckedPdf::page_where(index));
        } catch (const std::exception& error) {
            fail(m_report, kObjectSyntax,
                 CheckedPdf::page_where(index) + ": it cannot be read: " + error.what());
        }
    }
}

void ObjectRules::page(QPDFObjectHandle page, const std::string& where) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::string text;
    try {
        // The parts are scanned as one text, so that q and Q may pair up across streams. The
        // newline keeps the last token of one part from running into the first of the next.
        for (QPDFObjectHandle part : contents.isArray() ? contents.getArrayAsVector()
                                                        : std::vector<QPDFObjectHandle>{contents}) {
            if (part.isStream()) text += stream_text(part) + "\n";
        }
        scan_content(m_pdf, m_report, text, where);
    } catch (const std::exception&) {
        // As for any content stream that cannot be decoded.
    }
    // Stands outside the try block, so the boxes are checked even when the page's content cannot
    // be decoded.
    if (!m_limits.part1) page_boundaries(page, where);
}

void ObjectRules::page_boundaries(QPDFObjectHandle page, const std::string& where) {
    QPDFPageObjectHelper helper(page);
    for (const char* box : {"/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) {
        // getAttribute also finds a MediaBox or CropBox inherited from the page tree; false asks
        // it not to copy a shared value into the page, so the document is left as it was.
        QPDFObjectHandle value = helper.getAttribute(box, false);
        std::vector<double> corners;
        if (value.isArray() && value.getArrayNItems() == 4) {
            for (QPDFObjectHandle number : value.getArrayAsVector()) {
                if (number.isNumber()) corners.push_back(number.getNumericValue());
            }
        }
        if (corners.size() != 4) continue;
        // Corners may come in any order, hence the absolute differences: [612 792 0 0] measures
        // 612 by 792 and passes, [0 0 2.5 100] is too narrow. Sides of exactly 3 or 14400 pass.
        // Boxes without four numbers were skipped above.
        const double width = std::fabs(corners[2] - corners[0]);
        const double height = std::fabs(corners[3] - corners[1]);
        if (width < 3 || height < 3 || width > 14400 || height > 14400) {
            fail(m_report, kPageBoundaries,
                 where + ": " + std::string(box).substr(1) + " " + value.unparse());
        }
    }
}

void ObjectRules::catalog() {
    QPDFObjectHandle catalog = m_pdf.catalog();
    if (catalog.hasKey("/OCProperties")) {
        fail(m_report, kNoOptionalContent, "the catalog has OCProperties");
    }
    QPDFObjectHandle names = catalog.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles")) {
        fail(m_report, kNoEmbeddedFiles, "the name dictionary has EmbeddedFiles");
    }
    QPDFObjectHandle permissions = catalog.getKey("/Perms");
    if (!permissions.isDictionary()) return;
    for (const std::string& key : permissions.getKeys()) {
        if (key != "/UR3" && key != "/DocMDP") {
            fail(m_report, kPermsKeys, "the permissions dictionary has " + key);
        }
    }
    // The digest keys are forbidden in signature references only when the permissions have DocMDP,
    // so without it the gathered references are not looked at.
    if (!permissions.hasKey("/DocMDP")) return;
    for (QPDFObjectHandle reference : m_signature_references) {
        for (const char* key : {"/DigestLocation", "/DigestMethod", "/DigestValue"}) {
            if (reference.hasKey(key)) {
                fail(m_report, kSigRefDigest,
                     "a signature reference dictionary has " + std::string(key).substr(1));
            }
        }
    }
}

}  // namespace

// The rule object lives for this one call, so nothing gathered from one file can reach the check
// of another.
void check_object_rules(const CheckedPdf& pdf, RuleReport& report) {
    ObjectRules rules(pdf, report);
    rules.run();
}

}  // namespace pravel::structure
