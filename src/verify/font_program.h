#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace pravel {

// One FreeType library for the fonts of one check; the destructor closes every face first.
class FontLibrary {
  public:
    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    [[nodiscard]] FT_LibraryRec_* handle() const { return m_library; }

  private:
    FT_LibraryRec_* m_library = nullptr;
};

// Which cmap subtables a TrueType program has.
struct CmapTables {
    int count = 0;
    bool microsoft_unicode = false;  // (3,1)
    bool microsoft_symbol = false;   // (3,0)
    bool mac_roman = false;          // (1,0)
};

// An embedded font program opened with FreeType. Glyph metrics and lookups are cached: a
// document shows the same glyphs again and again. A program FreeType cannot open is not
// valid(); every lookup on it finds nothing.
class FontProgram {
  public:
    FontProgram(const FontLibrary& library, std::string data);
    ~FontProgram();
    FontProgram(const FontProgram&) = delete;
    FontProgram& operator=(const FontProgram&) = delete;

    [[nodiscard]] bool valid() const { return m_face != nullptr; }
    [[nodiscard]] long glyph_count() const;
    [[nodiscard]] bool cid_keyed() const { return m_cid_keyed; }
    [[nodiscard]] const CmapTables& cmaps() const { return m_cmaps; }

    // The glyph that cmap subtable (platform, encoding) gives `code`; 0 when none.
    [[nodiscard]] unsigned glyph_in_cmap(int platform, int encoding, unsigned long code) const;
    // The glyph the font's own (built-in) encoding gives `code`; 0 when none.
    [[nodiscard]] unsigned glyph_of_builtin_code(unsigned long code) const;
    // The glyph for a Unicode value through the font's Unicode cmap (for Type 1 programs one
    // FreeType derives from the glyph names); 0 when none.
    [[nodiscard]] unsigned glyph_of_unicode(unsigned long unicode) const;
    // The glyph called `name`; none when the font has no glyph names or no such glyph.
    [[nodiscard]] std::optional<unsigned> glyph_named(const std::string& name) const;
    [[nodiscard]] std::string glyph_name(unsigned glyph) const;
    // For a CID-keyed program, the glyph of `cid`; none when the program lacks it.
    [[nodiscard]] std::optional<unsigned> glyph_of_cid(unsigned cid) const;
    // The advance width in thousandths of the em; none when the glyph cannot be loaded. A
    // CID-keyed program takes the CID instead of the glyph index.
    [[nodiscard]] std::optional<double> advance(unsigned glyph) const;
    // The names of every glyph the program defines (empty without glyph names).
    [[nodiscard]] std::set<std::string> glyph_names() const;
    // The CIDs a CID-keyed program defines; for other programs every glyph index.
    [[nodiscard]] const std::set<unsigned>& cids() const;

  private:
    std::string m_data;  // FreeType reads the program in place
    FT_FaceRec_* m_face = nullptr;
    bool m_cid_keyed = false;
    CmapTables m_cmaps;
    mutable std::map<unsigned, std::optional<double>> m_advances;
    mutable std::optional<std::set<unsigned>> m_cids;
    mutable std::map<unsigned, unsigned> m_cid_glyphs;
};

}  // namespace pravel
