#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include "document/macro_protocol.h"
#include "exec/office_lookup.h"
#include "office/office_command.h"
#include "office/sandbox_profile.h"
#include "pdf/edited_pdf.h"
#include "pdf/office_pdfs.h"
#include "pdf/pdf_metadata.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::office_pdf;
using test::read_file;
using test::ScratchDir;
using test::tool_output;

PdfMetadata full_metadata() {
    PdfMetadata metadata;
    metadata.title = "Jahresbericht – Größen";
    metadata.author = "Ann Author";
    metadata.subject = "Figures";
    metadata.keywords = "alpha, beta";
    metadata.creator = "Pravel tests";
    metadata.producer = "Pravel";
    metadata.creation_date = "2024-05-01T10:20:30+02:00";
    metadata.modification_date = "2024:06:02 08:00:00Z";
    metadata.custom = {{"Department", "Ledger"}, {"Title", "A custom Title wins"}};
    return metadata;
}

class MetadataAtLevel : public testing::TestWithParam<const char*> {};

// Every field lands on both sides, agreeing, and the file keeps the form and claim of its level:
// PDF/A-1 its 1.4 header, no level gets object or cross-reference streams.
TEST_P(MetadataAtLevel, InfoAndXmpAgreeAndTheFileKeepsItsForm) {
    ScratchDir scratch;
    const fs::path source = office_pdf(GetParam());
    const fs::path target = scratch / "out.pdf";
    LevelClaim claim_before;
    {
        EditedPdf pdf(source);
        claim_before = pdf.claim();
        write_metadata(pdf, full_metadata());
        pdf.write(target);
    }
    const std::string info = tool_output({"pdfinfo", "-custom", target.string()});
    EXPECT_NE(info.find("Title:           A custom Title wins"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Ann Author"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Pravel tests"), std::string::npos) << info;
    EXPECT_NE(info.find("Department:      Ledger"), std::string::npos) << info;
    const std::string meta = tool_output({"pdfinfo", "-meta", target.string()});
    EXPECT_NE(meta.find("2024-05-01T10:20:30+02:00"), std::string::npos) << meta;
    EXPECT_NE(meta.find("<xmp:CreatorTool>Pravel tests</xmp:CreatorTool>"), std::string::npos);

    EditedPdf written(target);
    EXPECT_TRUE(metadata_disagreements(written).empty());
    EXPECT_EQ(written.claim().pdfa_part, claim_before.pdfa_part);
    EXPECT_EQ(written.claim().pdfua, claim_before.pdfua);
    const std::string bytes = read_file(target);
    EXPECT_EQ(bytes.substr(0, 8), read_file(source).substr(0, 8));
    if (claim_before.pdfa_part == 1) {
        EXPECT_EQ(bytes.substr(0, 8), "%PDF-1.4");
    }
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(bytes.find("/XRef"), std::string::npos);
    EXPECT_NE(bytes.find("\nxref\n"), std::string::npos);

    const nlohmann::json read = read_metadata(target);
    EXPECT_EQ(read["Title"], "A custom Title wins");
    EXPECT_EQ(read["Keywords"], nlohmann::json::array({"alpha", "beta"}));
    EXPECT_EQ(read["CreateDate"], "2024:05:01 10:20:30+02:00");
    EXPECT_EQ(read["ModDate"], "2024:06:02 08:00:00+00:00");
    EXPECT_EQ(read["Department"], "Ledger");
    EXPECT_TRUE(read["PDFVersion"].is_number());
}

INSTANTIATE_TEST_SUITE_P(OfficeLevels, MetadataAtLevel, testing::ValuesIn(test::kOfficeLevels));

// The office's own files agree already (its creation date written as "D:...Z'" included); a
// title changed in Info alone is caught, naming both values, and a written title mends it.
TEST(MetadataAgreement, AnInfoChangeAloneIsCaughtAndWritingMendsIt) {
    EditedPdf pdf(office_pdf("PDFA2"));
    EXPECT_TRUE(metadata_disagreements(pdf).empty());
    pdf.pdf().getTrailer().getKey("/Info").replaceKey(
        "/Title", QPDFObjectHandle::newUnicodeString("Only in Info"));
    const std::vector<std::string> lines = metadata_disagreements(pdf);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'Only in Info'"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("dc:title"), std::string::npos) << lines[0];
    PdfMetadata title;
    title.title = "Only in Info";
    write_metadata(pdf, title);
    EXPECT_TRUE(metadata_disagreements(pdf).empty());
}

// The office's dates, read from the clock once for Info and once for XMP, may fall on both sides
// of a second: the XMP then takes Info's dates, and a file that agrees is left as it is.
TEST(MetadataAgreement, DatesOnBothSidesOfASecondAreMadeToAgree) {
    EditedPdf pdf(office_pdf("PDFA"));
    EXPECT_FALSE(agree_on_info_dates(pdf));
    QPDFObjectHandle info = pdf.pdf().getTrailer().getKey("/Info");
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString("D:20261222080505Z"));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString("D:20261222080506Z"));
    ASSERT_EQ(metadata_disagreements(pdf).size(), 2u);
    EXPECT_TRUE(agree_on_info_dates(pdf));
    EXPECT_TRUE(metadata_disagreements(pdf).empty());
    EXPECT_NE(pdf.xmp().find("2026-12-22T08:05:05"), std::string::npos) << pdf.xmp();
    EXPECT_FALSE(agree_on_info_dates(pdf));
}

class OfficeExport : public testing::TestWithParam<const char*> {};

// What the office's export does with the document's properties the macro sets: title, author,
// subject and keywords reach Info and XMP alike; the creator stays the office's own ("Writer"),
// which is why qpdf writes it afterwards.
TEST_P(OfficeExport, TheDocumentPropertiesReachInfoAndXmpAlike) {
    ScratchDir scratch;
    const fs::path sandbox = scratch / "sandbox";
    ASSERT_EQ(prepare_sandbox_profile(sandbox), 0);
    MacroJob job;
    job.input_doc = PRAVEL_OFFICE_DOCUMENT;
    job.output_pdf = (scratch / "out.pdf").string();
    job.pdf_variant = std::string(GetParam()) != "PDFUA";
    job.pdf_level = GetParam();
    job.document_properties = {{"title", "Größen – Bericht"},
                               {"author", "Ann Author"},
                               {"subject", "Figures"},
                               {"keywords", "alpha, beta"},
                               {"creator", "not the office's to write"}};
    test::write_file(scratch / "job.json", payload_text(job));
    std::vector<std::string> argv = {find_office_executable()};
    for (const std::string& argument : office_arguments(sandbox.string())) {
        argv.push_back(argument);
    }
    test::RunOptions options;
    options.env[kPayloadVariable] = (scratch / "job.json").string();
    options.env["TMPDIR"] = scratch.path().string();
    const test::RunResult office = test::run(argv, options);
    ASSERT_TRUE(fs::exists(scratch / "out.pdf")) << office.out << office.err;

    const std::string info = tool_output({"pdfinfo", (scratch / "out.pdf").string()});
    EXPECT_NE(info.find("Title:           Größen – Bericht"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Ann Author"), std::string::npos) << info;
    EXPECT_NE(info.find("Subject:         Figures"), std::string::npos) << info;
    EXPECT_NE(info.find("Keywords:        alpha, beta"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Writer"), std::string::npos) << info;
    EditedPdf pdf(scratch / "out.pdf");
    EXPECT_TRUE(metadata_disagreements(pdf).empty());
    const std::string meta = tool_output({"pdfinfo", "-meta", (scratch / "out.pdf").string()});
    EXPECT_NE(meta.find("Größen – Bericht</rdf:li>"), std::string::npos) << meta;
}

INSTANTIATE_TEST_SUITE_P(Levels, OfficeExport, testing::Values("PDFA2", "PDFUA"));

TEST(MetadataProblem, EachFieldThatCannotBeWrittenIsNamed) {
    const struct {
        std::optional<std::string> PdfMetadata::*field;  // nullptr: the custom key below
        const char* custom_key;
        const char* value;
        const char* named;
    } cases[] = {
        {&PdfMetadata::creation_date, "", "yesterday", "CreationDate 'yesterday'"},
        {&PdfMetadata::modification_date, "", "2024-13-01", "ModDate '2024-13-01'"},
        {&PdfMetadata::trapped, "", "Maybe", "'Maybe'"},
        {nullptr, "Two words", "x", "'Two words'"},
        {nullptr, "ModDate", "soon", "ModDate 'soon'"},
    };
    for (const auto& c : cases) {
        PdfMetadata metadata;
        if (c.field != nullptr) {
            metadata.*c.field = c.value;
        } else {
            metadata.custom[c.custom_key] = c.value;
        }
        const std::string problem = metadata_problem(metadata);
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    }
    PdfMetadata fine;
    fine.creation_date = "D:20240501102030+02'00'";
    fine.modification_date = "2024-05-01";
    fine.trapped = "False";
    EXPECT_EQ(metadata_problem(fine), "");
}

TEST(MetadataForTheOffice, ItLeavesTheFourDocumentPropertiesToTheExport) {
    const PdfMetadata rest = beyond_the_office(full_metadata());
    EXPECT_FALSE(rest.title || rest.author || rest.subject || rest.keywords);
    EXPECT_EQ(rest.creator, "Pravel tests");
    EXPECT_EQ(rest.custom.count("Department"), 1u);
}

}  // namespace
}  // namespace pravel
