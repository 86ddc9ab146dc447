/*
 * Applies each kind of PDF change to a file written by the office and compares the validator's
 * findings before and after. A table at the end pairs a level with a function that makes the
 * target from the source, and one parametrised test runs every row. The source may be shared with
 * other tests, so the functions write only to the target and the scratch directory. Edits are made
 * on an EditedPdf in memory and reach the disk with its write; splitting and merging write their
 * files themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "document/pdf_merge.h"
#include "pdf/edited_pdf.h"
#include "pdf/office_pdfs.h"
#include "pdf/pdf_attachments.h"
#include "pdf/pdf_facturx.h"
#include "pdf/pdf_flatten.h"
#include "pdf/pdf_metadata.h"
#include "pdf/pdf_rotate.h"
#include "pdf/pdf_split.h"
#include "support/failed_rules.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::failed_rules;
using test::office_pdf;
using test::ScratchDir;

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores only.
struct OperationCase {
    const char* name;
    const char* level;
    // Changes the office's file at `source` into `target`; `scratch` holds what it needs.
    std::function<void(const fs::path& source, const fs::path& target, const ScratchDir& scratch)>
        apply;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.name; }

class OperationVerdict : public testing::TestWithParam<OperationCase> {};

// Whatever an operation does, the validator finds no rule broken that the office's own file
// did not break already, under every profile the file claims.
TEST_P(OperationVerdict, TheValidatorFindsNoNewFault) {
    const OperationCase& c = GetParam();
    ScratchDir scratch;
    const fs::path source = office_pdf(c.level);
    const fs::path target = scratch / "out.pdf";
    c.apply(source, target, scratch);
    // An ASSERT that fails inside an apply function returns from that function only, so the test
    // gets here even then; without a target there is nothing to validate.
    ASSERT_TRUE(fs::exists(target));
    // Only additions count: if the source breaks rules A and B, a target breaking B passes, and
    // one breaking B and C fails for C.
    const std::set<std::string> before = failed_rules(source);
    for (const std::string& rule : failed_rules(target)) {
        EXPECT_EQ(before.count(rule), 1u) << "new: " << rule;
    }
}

// Covers a title outside ASCII, a custom entry, and dates in two forms, one with time and offset
// and one with the day alone.
void with_metadata(const fs::path& source, const fs::path& target, const ScratchDir&) {
    EditedPdf pdf(source);
    PdfMetadata metadata;
    metadata.title = "Größen";
    metadata.author = "Ann Author";
    metadata.keywords = "a, b";
    metadata.creator = "Pravel tests";
    metadata.creation_date = "2024-05-01T10:20:30+02:00";
    metadata.modification_date = "2024-05-02";
    metadata.custom["Department"] = "Ledger";
    write_metadata(pdf, metadata);
    pdf.write(target);
}

// The attached file is itself PDF/A-2, because a PDF/A-2 file may embed only PDF/A-1 and PDF/A-2
// files; the same function also serves the PDF/A-3 case.
void with_attachment(const fs::path& source, const fs::path& target, const ScratchDir& scratch) {
    Attachment attachment;
    attachment.file = scratch / "archived.pdf";
    fs::copy_file(office_pdf("PDFA2"), attachment.file);
    EditedPdf pdf(source);
    attach_files(pdf, {attachment});
    pdf.write(target);
}

void with_invoice(const fs::path& source, const fs::path& target, const ScratchDir& scratch) {
    test::write_file(scratch / "invoice.xml", "<?xml version=\"1.0\"?><Invoice/>\n");
    FacturX invoice;
    invoice.xml = scratch / "invoice.xml";
    invoice.conformance_level = "BASIC";
    EditedPdf pdf(source);
    attach_facturx(pdf, invoice);
    pdf.write(target);
}

// An empty string from rotate_pages means success. The range takes page 1 and everything from page
// 3 on, so page 2 keeps its direction.
void turned(const fs::path& source, const fs::path& target, const ScratchDir&) {
    EditedPdf pdf(source);
    ASSERT_EQ(rotate_pages(pdf, 270, "1,3-"), "");
    pdf.write(target);
}

void flattened(const fs::path& source, const fs::path& target, const ScratchDir&) {
    EditedPdf pdf(source);
    flatten(pdf);
    pdf.write(target);
}

// Asking for page 2 alone must give exactly one part. It is written to the scratch directory,
// where the target lies too, so the rename stays within one file system.
void second_page(const fs::path& source, const fs::path& target, const ScratchDir& scratch) {
    const SplitResult result =
        split_pdf(source, {SplitMode::pages, "2", Unify::no}, scratch.path(), "part");
    ASSERT_EQ(result.parts.size(), 1u) << result.problem;
    fs::rename(result.parts[0], target);
}

// The service's merge writes with qpdf too, and is held to the same.
void merged_twice(const fs::path& source, const fs::path& target, const ScratchDir&) {
    // The level set here has to agree with the PDFA2 of the merge's row in the table below.
    DocumentSettings options;
    options.pdf_level = PdfLevel::pdfa2b;
    const MergedPdf merged = merge_pdfs({source, source}, target, options, "twice");
    ASSERT_TRUE(merged.reason.empty()) << merged.reason;
}

// The level of a row must permit its operation: the invoice, for one, appears only with PDFA3,
// since Factur-X needs PDF/A-3.
INSTANTIATE_TEST_SUITE_P(Operations, OperationVerdict,
                         testing::Values(OperationCase{"MetadataPdfA1", "PDFA", with_metadata},
                                         OperationCase{"MetadataPdfA2Ua", "PDFA2UA", with_metadata},
                                         OperationCase{"MetadataPdfA3", "PDFA3", with_metadata},
                                         OperationCase{"PdfAFileInPdfA2", "PDFA2", with_attachment},
                                         OperationCase{"PdfAFileInPdfA3", "PDFA3", with_attachment},
                                         OperationCase{"FacturXInPdfA3", "PDFA3", with_invoice},
                                         OperationCase{"RotatePdfA1", "PDFA", turned},
                                         OperationCase{"FlattenPdfA2", "PDFA2", flattened},
                                         OperationCase{"SplitPdfA1", "PDFA", second_page},
                                         OperationCase{"SplitPdfA2", "PDFA2", second_page},
                                         OperationCase{"MergePdfA2", "PDFA2", merged_twice}),
                         [](const testing::TestParamInfo<OperationCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace pravel
