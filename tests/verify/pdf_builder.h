#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pravel::test {

// A small PDF written byte by byte, so that a test can break one thing in it: by default a
// one-page file whose every structural detail (header, binary comment, offsets, table, ID,
// end of file) is right.
struct PdfBuilder {
    std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // The objects' values, object 1 first: what stands between "N 0 obj\n" and "\nendobj".
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        stream("", "q 1 0 0 1 0 0 cm Q")};
    // Written before the table but not listed in it, as a replaced or free object is.
    std::string unlisted;
    std::string xref_keyword = "xref\n";
    std::string subsection_gap = " ";
    std::string trailer_entries =
        "/ID [<0123456789ABCDEF0123456789ABCDEF> "
        "<0123456789ABCDEF0123456789ABCDEF>]";
    std::string end = "%%EOF\n";
    std::string object_keyword = " 0 obj\n";
    std::string endobj = "\nendobj\n";

    // A stream object's value: `entries` added to its dictionary, Length counted from `data`.
    static std::string stream(const std::string& entries, const std::string& data,
                              const std::string& after_keyword = "\n") {
        return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream" +
               after_keyword + data + "\nendstream";
    }

    [[nodiscard]] std::string build() const {
        std::string out = header;
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + object_keyword + objects[i] + endobj;
        }
        out += unlisted;
        const std::size_t table = out.size();
        out += xref_keyword + "0" + subsection_gap + std::to_string(objects.size() + 1) + "\n";
        out += "0000000000 65535 f \n";
        for (std::size_t offset : offsets) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            out += entry;
        }
        out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
               trailer_entries + " >>\nstartxref\n" + std::to_string(table) + "\n" + end;
        return out;
    }
};

}  // namespace pravel::test
