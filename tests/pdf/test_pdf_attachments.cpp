#include <gtest/gtest.h>

#include "pdf/edited_pdf.h"
#include "pdf/office_pdfs.h"
#include "pdf/pdf_attachments.h"
#include "pdf/pdf_facturx.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::office_pdf;
using test::read_file;
using test::ScratchDir;
using test::tool_output;
using test::write_file;

// Every byte value, and a NUL and CR LF that a text mode would change.
std::string binary_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes + "\r\n\0end";
}

struct AttachCase {
    const char* level;
    Attachment attachment;  // its file is written by the test: `bytes`, or the office's PDF/A
    bool pdfa_file;
    const char* mime_type;
    const char* relationship;
};

void PrintTo(const AttachCase& c, std::ostream* out) {
    *out << c.level << " " << c.attachment.file << " " << c.relationship;
}

class AttachAtLevel : public testing::TestWithParam<AttachCase> {};

// What pdfdetach saves is the input byte for byte; the Filespec dictionary, its stream and the
// catalog hold what PDF/A-3 asks (qpdf --json shows them as a user sees them).
TEST_P(AttachAtLevel, ExtractionGivesTheBytesBackWithTheirAssociation) {
    const AttachCase& c = GetParam();
    ScratchDir scratch;
    Attachment attachment = c.attachment;
    attachment.file = scratch / attachment.file;
    if (c.pdfa_file) {
        fs::copy_file(office_pdf("PDFA2"), attachment.file);
    } else {
        write_file(attachment.file, binary_bytes());
    }
    const fs::path target = scratch / "out.pdf";
    {
        EditedPdf pdf(office_pdf(c.level));
        attach_files(pdf, {attachment});
        pdf.write(target);
    }
    const std::string name = attachment.file.filename().string();
    EXPECT_NE(tool_output({"pdfdetach", "-list", target.string()}).find(name), std::string::npos);
    const fs::path saved = scratch / "saved";
    EXPECT_EQ(test::run({"pdfdetach", "-save", "1", "-o", saved.string(), target.string()}).status,
              0);
    EXPECT_EQ(read_file(saved), read_file(attachment.file));

    const std::string json = tool_output({"qpdf", "--json", target.string()});
    EXPECT_NE(json.find("\"/AFRelationship\": \"/" + std::string(c.relationship) + "\""),
              std::string::npos);
    EXPECT_NE(json.find("\"/UF\": \"u:" + name + "\""), std::string::npos);
    EXPECT_NE(json.find("\"/F\": \"u:" + name + "\""), std::string::npos);
    EXPECT_NE(json.find("\"/Size\": " + std::to_string(fs::file_size(attachment.file))),
              std::string::npos);
    EXPECT_NE(json.find("\"/ModDate\": \"u:D:"), std::string::npos);
    EXPECT_NE(json.find("\"/AF\": ["), std::string::npos);
    EXPECT_NE(json.find("\"/EmbeddedFiles\""), std::string::npos);

    const std::vector<EmbeddedFile> files = embedded_files(target);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].mime_type, c.mime_type);
    EXPECT_EQ(files[0].relationship, c.relationship);
    EXPECT_EQ(files[0].bytes, read_file(attachment.file));
    EXPECT_EQ(EditedPdf(target).claim().pdfa_part,
              EditedPdf(office_pdf(c.level)).claim().pdfa_part);
}

Attachment named(const char* file, const char* relationship = "Supplement", const char* mime = "") {
    Attachment attachment;
    attachment.file = file;
    attachment.relationship = relationship;
    attachment.mime_type = mime;
    return attachment;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, AttachAtLevel,
    testing::Values(
        AttachCase{"PDFA3", named("data.bin"), false, "application/octet-stream", "Supplement"},
        AttachCase{"PDFA3", named("original.docx", "Source"), false,
                   "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                   "Source"},
        AttachCase{"PDFA3", named("table.dat", "Data", "text/csv"), false, "text/csv", "Data"},
        AttachCase{"PDFA2", named("archived.pdf"), true, "application/pdf", "Supplement"},
        AttachCase{"PDF", named("data.bin"), false, "application/octet-stream", "Supplement"}),
    [](const testing::TestParamInfo<AttachCase>& info) {
        return std::string(info.param.level) + "_" + info.param.relationship + "_" +
               std::to_string(info.index);
    });

TEST(MimeType, TheContentTellsBeforeTheName) {
    ScratchDir scratch;
    const std::pair<std::pair<const char*, std::string>, const char*> cases[] = {
        {{"picture.bin", "\x89PNG\r\n\x1a\nrest"}, "image/png"},
        {{"invoice.txt", "<?xml version=\"1.0\"?><a/>"}, "text/xml"},
        {{"scan", std::string("%PDF-1.7\n")}, "application/pdf"},
        {{"photo.JPG", "not a jpeg"}, "image/jpeg"},
        {{"sheet.xlsx", "PK\x03\x04"},
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {{"unknown.qqq", "?"}, "application/octet-stream"},
    };
    for (const auto& [file, type] : cases) {
        write_file(scratch / file.first, file.second);
        EXPECT_EQ(mime_type_of(scratch / file.first), type) << file.first;
    }
}

TEST(Attachment, AnUnknownRelationshipIsRefusedNamingTheFile) {
    ScratchDir scratch;
    write_file(scratch / "a.txt", "a");
    EditedPdf pdf(office_pdf("PDFA3"));
    try {
        attach_files(pdf, {named((scratch / "a.txt").c_str(), "Original")});
        FAIL() << "attached";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("'Original' of a.txt"), std::string::npos);
    }
}

const char* kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
    "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "100\"><rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
    "<ram:ID>GUIDELINE</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
    "</rsm:ExchangedDocumentContext></rsm:CrossIndustryInvoice>\n";

struct FacturXCase {
    const char* guideline;  // the XML's guideline ID
    const char* given_level;
    const char* level;
    const char* relationship;
};

void PrintTo(const FacturXCase& c, std::ostream* out) { *out << c.guideline << " " << c.level; }

class FacturXProfile : public testing::TestWithParam<FacturXCase> {};

// The relationship follows the profile; the XMP holds the fx properties and the extension
// schema that declares them, beside the office's own PDF/A-3b claim.
TEST_P(FacturXProfile, TheInvoiceAndItsXmpFollowTheProfile) {
    const FacturXCase& c = GetParam();
    ScratchDir scratch;
    std::string xml = kInvoice;
    xml.replace(xml.find("GUIDELINE"), 9, c.guideline);
    write_file(scratch / "invoice.xml", xml);
    FacturX invoice;
    invoice.xml = scratch / "invoice.xml";
    invoice.conformance_level = c.given_level;
    const fs::path target = scratch / "out.pdf";
    {
        EditedPdf pdf(office_pdf("PDFA3"));
        attach_facturx(pdf, invoice);
        pdf.write(target);
    }
    const std::vector<EmbeddedFile> files = embedded_files(target);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "factur-x.xml");
    EXPECT_EQ(files[0].mime_type, "text/xml");
    EXPECT_EQ(files[0].relationship, c.relationship);
    EXPECT_EQ(files[0].bytes, xml);
    const std::string meta = tool_output({"pdfinfo", "-meta", target.string()});
    for (const std::string& wanted :
         {std::string("<fx:ConformanceLevel>") + c.level + "</fx:ConformanceLevel>",
          std::string("<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>"),
          std::string("<fx:DocumentType>INVOICE</fx:DocumentType>"),
          std::string("<fx:Version>1.0</fx:Version>"),
          std::string("<pdfaSchema:namespaceURI>urn:factur-x:pdfa:CrossIndustryDocument:"
                      "invoice:1p0#</pdfaSchema:namespaceURI>"),
          std::string("<pdfaSchema:prefix>fx</pdfaSchema:prefix>"),
          std::string("<pdfaProperty:name>ConformanceLevel</pdfaProperty:name>"),
          std::string("<pdfaid:part>3</pdfaid:part>")}) {
        EXPECT_NE(meta.find(wanted), std::string::npos) << wanted << "\n" << meta;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, FacturXProfile,
    testing::Values(FacturXCase{"urn:factur-x.eu:1p0:minimum", "", "MINIMUM", "Data"},
                    FacturXCase{"urn:factur-x.eu:1p0:basicwl", "", "BASIC WL", "Data"},
                    FacturXCase{"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", "",
                                "BASIC", "Alternative"},
                    FacturXCase{"urn:cen.eu:en16931:2017", "", "EN 16931", "Alternative"},
                    FacturXCase{"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended",
                                "", "EXTENDED", "Alternative"},
                    FacturXCase{"urn:factur-x.eu:1p0:minimum", "BASIC WL", "BASIC WL", "Data"}),
    [](const testing::TestParamInfo<FacturXCase>& info) {
        std::string name = std::string(info.param.level) +
                           (*info.param.given_level != '\0' ? "_given" : "_from_xml");
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

TEST(FacturX, FieldsTheStandardDoesNotKnowAreNamed) {
    FacturX level, type, version;
    level.conformance_level = "GOLD";
    type.document_type = "<x/>";
    version.version = "1.0\"";
    EXPECT_NE(facturx_problem(level).find("'GOLD'"), std::string::npos);
    EXPECT_NE(facturx_problem(type).find("'<x/>'"), std::string::npos);
    EXPECT_NE(facturx_problem(version).find("version"), std::string::npos);
    EXPECT_EQ(facturx_problem(FacturX{}), "");
}

}  // namespace
}  // namespace pravel
