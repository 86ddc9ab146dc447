#include "document/pdf_merge.h"

// qpdf's PointerHolder is not used here; this tells its headers so (and silences their warning).
#define POINTERHOLDER_TRANSITION 4
#include <cstdlib>
#include <exception>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <system_error>

#include "document/document_report.h"
#include "document/level_claims.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Hangs the top-level items of `tree` (an outline dictionary copied into the merged file) below
// `root`, after the items it has already. A chain that loops is followed once around.
void append_outline(QPDFObjectHandle& root, QPDFObjectHandle tree) {
    QPDFObjectHandle first = tree.getKey("/First");
    QPDFObjectHandle last = tree.getKey("/Last");
    if (!first.isDictionary() || !last.isDictionary()) return;
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        if (!seen.insert(item.getObjGen()).second) break;
        item.replaceKey("/Parent", root);
        if (item.getObjGen() == last.getObjGen()) break;
    }
    QPDFObjectHandle previous_last = root.getKey("/Last");
    if (previous_last.isDictionary()) {
        previous_last.replaceKey("/Next", first);
        first.replaceKey("/Prev", previous_last);
    } else {
        first.removeKey("/Prev");
        root.replaceKey("/First", first);
    }
    last.removeKey("/Next");
    root.replaceKey("/Last", last);
    long long count = root.getKey("/Count").isInteger() ? root.getKey("/Count").getIntValue() : 0;
    QPDFObjectHandle added = tree.getKey("/Count");
    count += added.isInteger() ? std::llabs(added.getIntValue()) : 1;
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
}

void write_merged(const std::vector<fs::path>& pdfs, const fs::path& target) {
    QPDF merged;
    merged.setSuppressWarnings(true);
    merged.processFile(pdfs.front().c_str());
    QPDFObjectHandle catalog = merged.getRoot();
    QPDFPageDocumentHelper pages(merged);
    QPDFObjectHandle outlines = catalog.getKey("/Outlines");
    // The files whose pages are copied must stay open until the merged file is written.
    std::vector<std::unique_ptr<QPDF>> sources;
    for (std::size_t i = 1; i < pdfs.size(); ++i) {
        auto source = std::make_unique<QPDF>();
        source->setSuppressWarnings(true);
        source->processFile(pdfs[i].c_str());
        // Pages first: the outline copied next then points at these copies, since a file's
        // objects are copied once however often they are reached.
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages()) {
            pages.addPage(page, false);
        }
        QPDFObjectHandle foreign = source->getRoot().getKey("/Outlines");
        if (foreign.isDictionary() && foreign.getKey("/First").isDictionary()) {
            if (!outlines.isDictionary()) {
                outlines =
                    merged.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
                catalog.replaceKey("/Outlines", outlines);
            }
            append_outline(outlines, merged.copyForeignObject(foreign));
        }
        sources.push_back(std::move(source));
    }
    if (pdfs.size() > 1) {
        catalog.removeKey("/StructTreeRoot");
        catalog.removeKey("/MarkInfo");
    }
    QPDFWriter writer(merged, target.c_str());
    // As the office writes a PDF: a plain cross-reference table, the streams as they were
    // (the metadata uncompressed), which PDF/A-1 needs and the level check reads.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setStreamDataMode(qpdf_s_preserve);
    // An end-of-line before every endstream that is not part of the data, as PDF/A wants it;
    // qpdf writes one only where the data does not end in one.
    writer.setNewlineBeforeEndstream(true);
    writer.setDeterministicID(true);
    writer.write();
}

MergedPdf not_merged(const std::string& reason) {
    MergedPdf merged;
    merged.status = kExitOther;
    merged.reason = reason;
    return merged;
}

}  // namespace

MergedPdf merge_pdfs(const std::vector<fs::path>& pdfs, const fs::path& target,
                     const DocumentSettings& options, const std::string& shown_name) {
    std::error_code ignored;
    if (pdfs.empty()) return not_merged("no PDF to merge");
    try {
        write_merged(pdfs, target);
    } catch (const std::exception&) {
        fs::remove(target, ignored);
        return not_merged("the PDFs of the documents could not be merged");
    }
    const LevelClaimsCheck check = check_level_claims(options, shown_name, target);
    if (check.failed()) {
        fs::remove(target, ignored);
        return not_merged(check.lines.empty() ? "the merged PDF does not meet the level asked for"
                                              : untagged(check.lines));
    }
    return {};
}

}  // namespace pravel
