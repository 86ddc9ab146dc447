/*
 * Collects facts about a finished PDF so that tests can compare them. The file is opened twice,
 * once as a CheckedPdf for the document information and the XMP, once as a plain QPDF for the
 * form, the pages and the associated files, while embedded_files supplies the attachments. The
 * names of the attachments can also be had from pdfdetach's printed list, which does not go
 * through qpdf.
 */
#include "e2e/changed_pdf_facts.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <sstream>

#include "support/test_support.h"
#include "verify/checked_pdf.h"
#include "verify/info_agreement.h"

namespace fs = std::filesystem;

namespace pravel::test {

namespace {

// A missing dictionary, a missing key and a value that is no string all give "", so the caller
// cannot tell them from an empty entry. The dictionary test has to come first, as a trailer
// without /Info yields a null object.
std::string info_text(QPDFObjectHandle info, const std::string& key) {
    if (!info.isDictionary() || !info.hasKey(key) || !info.getKey(key).isString()) return "";
    return info.getKey(key).getUTF8Value();
}

}  // namespace

ChangedPdfFacts read_changed_pdf_facts(const fs::path& pdf) {
    ChangedPdfFacts facts;
    const CheckedPdf checked(pdf);
    QPDFObjectHandle info = checked.trailer().getKey("/Info");
    facts.creator = info_text(info, "/Creator");
    facts.company = info_text(info, "/Company");
    facts.mod_date = info_text(info, "/ModDate");
    facts.has_xmp = checked.xmp() != nullptr;
    // The test of has_xmp also keeps the null pointer from being dereferenced.
    facts.info_agrees_with_xmp =
        !facts.has_xmp || info_xmp_disagreements(info, *checked.xmp()).empty();

    QPDF file;
    file.processFile(pdf.c_str());
    QPDFObjectHandle root = file.getRoot();
    facts.has_form = root.hasKey("/AcroForm");
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(file).getAllPages()) {
        QPDFObjectHandle object = page.getObjectHandle();
        QPDFObjectHandle rotate = object.getKey("/Rotate");
        facts.rotations.push_back(rotate.isInteger() ? rotate.getIntValueAsInt() : 0);
        QPDFObjectHandle annots = object.getKey("/Annots");
        // The page's rotation is already stored here, so skipping a page without annotations still
        // leaves one rotation per page.
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle annot : annots.aitems()) {
            if (annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget")) {
                ++facts.widgets;
            }
        }
    }
    QPDFObjectHandle af = root.getKey("/AF");
    if (af.isArray()) {
        for (QPDFObjectHandle file : af.aitems()) {
            // /UF holds the Unicode file name; /F is the older key, read when /UF is not a string.
            facts.catalog_af.push_back(file.getKey("/UF").isString()
                                           ? file.getKey("/UF").getUTF8Value()
                                           : file.getKey("/F").getUTF8Value());
        }
    }
    facts.files = embedded_files(pdf);
    return facts;
}

std::vector<std::string> detached_names(const fs::path& pdf) {
    const RunResult listed = run({"pdfdetach", "-list", pdf.string()});
    std::vector<std::string> names;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        // The first ": " ends the entry's number, so "1: a: b.xml" gives "a: b.xml".
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos && line.find(" embedded files") == std::string::npos) {
            names.push_back(line.substr(colon + 2));
        }
    }
    return names;
}

}  // namespace pravel::test
