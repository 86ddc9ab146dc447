#include <gtest/gtest.h>

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "document/pdf_changes.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

// A plain PDF of `pages` empty A4 pages, as small as a file the office might leave.
void write_pages(const fs::path& path, int pages) {
    QPDF pdf;
    pdf.emptyPDF();
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
        pdf.addPage(page, false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Without a change asked for, the office's file is not rewritten at all.
TEST(PdfChanges, NothingAskedLeavesTheFileAsItIs) {
    const ScratchDir scratch;
    const fs::path pdf = scratch / "payload.pdf";
    write_pages(pdf, 1);
    const std::string before = test::read_file(pdf);
    const fs::file_time_type written = fs::last_write_time(pdf);
    const DocumentSettings settings;
    EXPECT_FALSE(asks_for_pdf_changes(settings));
    EXPECT_FALSE(apply_pdf_changes(settings, "a.odt", pdf).failed());
    EXPECT_EQ(test::read_file(pdf), before);
    EXPECT_EQ(fs::last_write_time(pdf), written);
}

// A change that cannot be made on the file fails the document with one line and leaves the
// office's file whole, with nothing beside it; one that can replaces it.
TEST(PdfChanges, AFailedChangeLeavesTheOfficesFileWhole) {
    const ScratchDir scratch;
    const fs::path pdf = scratch / "payload.pdf";
    write_pages(pdf, 2);
    const std::string before = test::read_file(pdf);
    DocumentSettings settings;
    settings.values[SettingId::rotate] = 90L;
    settings.values[SettingId::rotate_pages] = std::string("7");
    const Failure failed = apply_pdf_changes(settings, "a.odt", pdf);
    EXPECT_EQ(failed.status, 10);
    EXPECT_EQ(failed.cause, "pdf-change");
    EXPECT_EQ(failed.lines.rfind("Pravel [convert] cannot change the PDF of 'a.odt': ", 0), 0u)
        << failed.lines;
    EXPECT_EQ(std::count(failed.lines.begin(), failed.lines.end(), '\n'), 1);
    EXPECT_EQ(test::read_file(pdf), before);
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"payload.pdf"});

    settings.values[SettingId::rotate_pages] = std::string("2");
    EXPECT_FALSE(apply_pdf_changes(settings, "a.odt", pdf).failed());
    EXPECT_NE(test::read_file(pdf), before);
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"payload.pdf"});
    QPDF changed;
    changed.processFile(pdf.c_str());
    QPDFObjectHandle second = changed.getAllPages().at(1);
    EXPECT_EQ(second.getKey("/Rotate").getIntValueAsInt(), 90);
}

}  // namespace
}  // namespace pravel
