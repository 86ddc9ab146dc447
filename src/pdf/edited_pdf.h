#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <string>

namespace pravel {

// The PDF level a file claims in its XMP packet (pdfaid, pdfuaid), which decides the form it is
// written in and what may be done to it.
struct LevelClaim {
    std::optional<int> pdfa_part;  // 1, 2, 3; none for a file that claims no PDF/A level
    std::string pdfa_conformance;  // "A", "B", "U"; may be empty
    bool pdfua = false;            // claims PDF/UA-1
};

// The passwords and permissions of a file written encrypted (AES-256, revision 6). Every
// permission is granted unless taken away; the permission for assistive technology is always
// granted, as PDF/UA requires and as readers honour anyway.
struct Encryption {
    std::string user_password;   // asked for to open the file; empty: it opens without one
    std::string owner_password;  // lifts the restrictions; empty: a random one nobody knows
    bool print = true;
    bool copy = true;
    bool modify = true;
    bool annotate = true;
    bool fill = true;
    bool assemble = true;
};

// A PDF opened for a change after the office: its objects (qpdf) and the level it claims. The
// operations change it in memory; write() puts the result in a new file. The source file is read
// lazily while this lives and must not be the file written.
class EditedPdf {
  public:
    // Opens `source`; throws std::runtime_error with a one-line reason when qpdf cannot read it
    // (an encrypted file opens only with `password`, the user's or the owner's). qpdf's warnings
    // about a damaged file are kept quiet.
    explicit EditedPdf(const std::filesystem::path& source, const std::string& password = {});

    [[nodiscard]] QPDF& pdf() { return *m_pdf; }
    [[nodiscard]] const LevelClaim& claim() const { return m_claim; }
    // The catalog's metadata packet as text; empty when there is none.
    [[nodiscard]] std::string xmp() const;
    // Replaces (or adds) the catalog's metadata stream with `packet`, left uncompressed as
    // PDF/A wants it readable, and reads the level claim again from it.
    void set_xmp(const std::string& packet);

    // Writes the PDF at `target` in the form its claim allows: PDF/A-1 keeps header 1.4 and a
    // plain cross-reference table, the other levels keep their header version; nothing is put in
    // object streams; the file's ID is derived from its content unless it is encrypted. With
    // `encryption` the file is encrypted with AES-256 (revision 6, header 1.7). On failure
    // (throws) no partial file is left at `target`.
    void write(const std::filesystem::path& target,
               const std::optional<Encryption>& encryption = std::nullopt);

  private:
    std::unique_ptr<QPDF> m_pdf;
    LevelClaim m_claim;
};

// The level `pdf` claims (read from its XMP packet); an unreadable file claims nothing.
[[nodiscard]] LevelClaim level_claim_of(const std::filesystem::path& pdf);

}  // namespace pravel
