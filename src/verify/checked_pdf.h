#pragma once

#include <filesystem>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "verify/xmp_packet.h"

namespace pravel {

struct ContentUse;

// A PDF opened for checking: its bytes, its objects (qpdf), its pages and its XMP packet. The
// rule groups read it; none changes it.
class CheckedPdf {
  public:
    // Opens `path`; throws std::runtime_error with a one-line reason when the file cannot be
    // read or is no PDF that qpdf can open.
    explicit CheckedPdf(const std::filesystem::path& path);
    ~CheckedPdf();
    CheckedPdf(CheckedPdf&&) noexcept;
    CheckedPdf& operator=(CheckedPdf&&) noexcept;

    // The whole file as it is on disk, for the rules about bytes (header, trailer, end of file).
    [[nodiscard]] const std::string& bytes() const { return m_bytes; }
    // The objects. Not const: most of qpdf's getters are not.
    [[nodiscard]] QPDF& pdf() const { return *m_pdf; }
    // What qpdf said while opening the file (damaged cross-reference, recovered objects ...).
    [[nodiscard]] const std::vector<std::string>& warnings() const { return m_warnings; }
    [[nodiscard]] QPDFObjectHandle trailer() const { return m_pdf->getTrailer(); }
    [[nodiscard]] QPDFObjectHandle catalog() const { return m_pdf->getRoot(); }
    [[nodiscard]] const std::vector<QPDFObjectHandle>& pages() const { return m_pages; }
    // The catalog's metadata stream's packet, parsed; nullptr when the catalog has none or it
    // cannot be decoded (a packet that is not well-formed XML is there, not valid()).
    [[nodiscard]] const XmpPacket* xmp() const { return m_xmp.get(); }
    // What the content streams use (content_walk.h), walked when first asked for and kept for
    // every later rule group and profile. Not for use from two threads at once (nor is qpdf).
    [[nodiscard]] const ContentUse& content_use() const;

    // How a place in the file is named in a verdict: "object 12 0" for an indirect object,
    // "page 3" for the page at index 2.
    [[nodiscard]] static std::string where(QPDFObjectHandle object);
    [[nodiscard]] static std::string page_where(std::size_t index);

  private:
    std::string m_bytes;
    std::unique_ptr<QPDF> m_pdf;
    std::vector<std::string> m_warnings;
    std::vector<QPDFObjectHandle> m_pages;
    std::unique_ptr<XmpPacket> m_xmp;
    mutable std::unique_ptr<const ContentUse> m_content_use;
};

}  // namespace pravel
