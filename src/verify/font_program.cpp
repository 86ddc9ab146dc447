/*
 * Opens a font program held in memory with FreeType and answers questions about it: which glyph a
 * code, Unicode value, name or CID leads to, and how wide a glyph is. The constructor opens the
 * face and notes its cmap subtables once; the lookups then share that face. Lookups through a cmap
 * switch the face's active charmap although they are const, so each one selects its charmap again.
 * CIDs and advances are computed on first request and kept.
 */
#include "verify/font_program.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

namespace pravel {

FontLibrary::FontLibrary() {
    if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
}

FontLibrary::~FontLibrary() {
    if (m_library != nullptr) FT_Done_FreeType(m_library);
}

FontProgram::FontProgram(const FontLibrary& library, std::string data) : m_data(std::move(data)) {
    if (library.handle() == nullptr || m_data.empty()) return;
    // FreeType does not copy the buffer, so m_data must stay unchanged until the face is closed.
    if (FT_New_Memory_Face(library.handle(), reinterpret_cast<const FT_Byte*>(m_data.data()),
                           static_cast<FT_Long>(m_data.size()), 0, &m_face) != 0) {
        m_face = nullptr;
        return;
    }
    FT_Bool internal = 0;
    m_cid_keyed = FT_Get_CID_Is_Internally_CID_Keyed(m_face, &internal) == 0 && internal != 0;
    for (FT_Int i = 0; i < m_face->num_charmaps; ++i) {
        const FT_CharMap map = m_face->charmaps[i];
        ++m_cmaps.count;
        m_cmaps.microsoft_unicode |= map->platform_id == 3 && map->encoding_id == 1;
        m_cmaps.microsoft_symbol |= map->platform_id == 3 && map->encoding_id == 0;
        m_cmaps.mac_roman |= map->platform_id == 1 && map->encoding_id == 0;
    }
}

FontProgram::~FontProgram() {
    if (m_face != nullptr) FT_Done_Face(m_face);
}

long FontProgram::glyph_count() const { return m_face == nullptr ? 0 : m_face->num_glyphs; }

unsigned FontProgram::glyph_in_cmap(int platform, int encoding, unsigned long code) const {
    if (m_face == nullptr) return 0;
    for (FT_Int i = 0; i < m_face->num_charmaps; ++i) {
        const FT_CharMap map = m_face->charmaps[i];
        if (map->platform_id != platform || map->encoding_id != encoding) continue;
        if (FT_Set_Charmap(m_face, map) != 0) return 0;
        return FT_Get_Char_Index(m_face, code);
    }
    return 0;
}

unsigned FontProgram::glyph_of_builtin_code(unsigned long code) const {
    if (m_face == nullptr) return 0;
    // The order is a preference: the first encoding the face offers decides, and later ones are
    // not consulted even if it yields glyph 0.
    for (FT_Encoding encoding :
         {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT,
          FT_ENCODING_MS_SYMBOL, FT_ENCODING_APPLE_ROMAN}) {
        if (FT_Select_Charmap(m_face, encoding) == 0) {
            const unsigned glyph = FT_Get_Char_Index(m_face, code);
            if (encoding != FT_ENCODING_MS_SYMBOL || glyph != 0) return glyph;
            // Symbol fonts often place their codes in the private range from 0xF000, so a miss on
            // 0x41 is tried again as 0xF041.
            return FT_Get_Char_Index(m_face, 0xF000 + code);
        }
    }
    if (m_face->num_charmaps == 0) return 0;
    FT_Set_Charmap(m_face, m_face->charmaps[0]);
    return FT_Get_Char_Index(m_face, code);
}

unsigned FontProgram::glyph_of_unicode(unsigned long unicode) const {
    if (m_face == nullptr || FT_Select_Charmap(m_face, FT_ENCODING_UNICODE) != 0) return 0;
    return FT_Get_Char_Index(m_face, unicode);
}

std::optional<unsigned> FontProgram::glyph_named(const std::string& name) const {
    if (m_face == nullptr || !FT_HAS_GLYPH_NAMES(m_face)) return std::nullopt;
    const unsigned glyph = FT_Get_Name_Index(m_face, name.c_str());
    // FreeType returns 0 both for an unknown name and for .notdef itself, so 0 counts as found
    // only when .notdef was asked for.
    if (glyph == 0 && name != ".notdef") return std::nullopt;
    return glyph;
}

std::string FontProgram::glyph_name(unsigned glyph) const {
    char name[128] = {0};
    if (m_face == nullptr || !FT_HAS_GLYPH_NAMES(m_face) ||
        FT_Get_Glyph_Name(m_face, glyph, name, sizeof name) != 0) {
        return {};
    }
    return name;
}

std::set<std::string> FontProgram::glyph_names() const {
    std::set<std::string> names;
    if (m_face == nullptr || !FT_HAS_GLYPH_NAMES(m_face)) return names;
    for (FT_Long glyph = 0; glyph < m_face->num_glyphs; ++glyph) {
        names.insert(glyph_name(static_cast<unsigned>(glyph)));
    }
    return names;
}

const std::set<unsigned>& FontProgram::cids() const {
    if (m_cids) return *m_cids;
    m_cids.emplace();
    for (FT_Long glyph = 0; m_face != nullptr && glyph < m_face->num_glyphs; ++glyph) {
        // Without CID keying the glyph index itself serves as the CID; otherwise the call below
        // overwrites it.
        FT_UInt cid = static_cast<FT_UInt>(glyph);
        if (m_cid_keyed && FT_Get_CID_From_Glyph_Index(m_face, cid, &cid) != 0) continue;
        m_cids->insert(cid);
        // If two glyphs report the same CID, emplace keeps the first.
        m_cid_glyphs.emplace(cid, static_cast<unsigned>(glyph));
    }
    return *m_cids;
}

std::optional<unsigned> FontProgram::glyph_of_cid(unsigned cid) const {
    // The call to cids() also fills m_cid_glyphs, which is empty until then.
    if (cids().count(cid) == 0) return std::nullopt;
    auto found = m_cid_glyphs.find(cid);
    if (found == m_cid_glyphs.end()) return std::nullopt;
    return found->second;
}

std::optional<double> FontProgram::advance(unsigned glyph) const {
    auto cached = m_advances.find(glyph);
    if (cached != m_advances.end()) return cached->second;
    std::optional<double> width;
    // A CID-keyed program takes the CID here, so the glyph count does not bound it.
    if (m_face != nullptr &&
        FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
        // With a 2048-unit em, an advance of 1024 becomes 500. A face that states no em size is
        // taken as 1000 units.
        const double units = m_face->units_per_EM > 0 ? m_face->units_per_EM : 1000.0;
        width = static_cast<double>(m_face->glyph->metrics.horiAdvance) * 1000.0 / units;
    }
    // A failed load is stored as an empty value, so it is not tried again.
    m_advances.emplace(glyph, width);
    return width;
}

}  // namespace pravel
