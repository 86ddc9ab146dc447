/*
 * Runs CMap programs given as text through read_cmap and checks the CID and text maps, code space,
 * writing mode and used CMaps that come back. One test hands the resulting code space on to
 * split_codes, which cuts a byte string into codes. Broken and oversized programs are held only to
 * a bound on the size of the maps.
 */
#include <gtest/gtest.h>

#include "verify/cmap_text.h"

namespace pravel {
namespace {

TEST(CmapTextTest, ReadsMappingsRangesModeAndUsedCmaps) {
    const CmapText cmap = read_cmap(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /WMode 1 def "
        "/UniJIS-UCS2-H usecmap "
        "2 begincodespacerange <00> <7F> <8140> <9FFC> endcodespacerange "
        "1 begincidrange <8140> <8142> 633 endcidrange 1 begincidchar <41> 34 endcidchar "
        "2 beginbfchar <41> <0041> <42> <D835DC9C> endbfchar "
        "2 beginbfrange <50> <52> <0061> <60> <61> [<0078> <00790079>] endbfrange "
        "endcmap CMapName currentdict /CMap defineresource pop end end");
    EXPECT_EQ(cmap.wmode, 1);
    EXPECT_EQ(cmap.used_cmaps, std::vector<std::string>{"/UniJIS-UCS2-H"});
    ASSERT_EQ(cmap.code_space.size(), 2u);
    EXPECT_EQ(cmap.code_space[1].length, 2u);
    // Code 8142 is two past the range's start at 8140, so its CID is 633 + 2.
    EXPECT_EQ(cmap.cids.at(0x8142), 635u);
    EXPECT_EQ(cmap.cids.at(0x41), 34u);
    EXPECT_EQ(cmap.text.at(0x42), std::u32string(1, 0x1D49C));
    EXPECT_EQ(cmap.text.at(0x52), std::u32string(1, 'c'));
    EXPECT_EQ(cmap.text.at(0x61), U"yy");
}

TEST(CmapTextTest, SplitsCodesByTheCodeSpace) {
    const CmapText cmap =
        read_cmap("2 begincodespacerange <00> <7F> <8140> <9FFC> endcodespacerange");
    // 81 lies outside the one-byte range, so it takes 40 with it; FF fits no range and still comes
    // out as a one-byte code.
    const std::vector<std::pair<unsigned long, std::size_t>> codes =
        split_codes("A\x81\x40z\xFF", cmap.code_space);
    const std::vector<std::pair<unsigned long, std::size_t>> expected = {
        {0x41, 1}, {0x8140, 2}, {0x7A, 1}, {0xFF, 1}};
    EXPECT_EQ(codes, expected);
}

TEST(CmapTextTest, HostileOrBrokenProgramsGiveWhatCouldBeRead) {
    const std::vector<std::string> programs = {
        "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange",
        "1 beginbfrange <0000> <FFFF> <0041> endbfrange",
        "1 beginbfchar <41",
        "begincodespacerange <00> endcodespacerange (unclosed",
        std::string("\0\xFF\x01 [ [ [ << >> ) endbfchar", 24),
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const CmapText cmap = read_cmap(program);
        // The range 0000 to FFFF names 0x10000 codes, which fit under the bound; 00000000 to
        // FFFFFFFF names 2^32, so it must not be expanded whole.
        EXPECT_LE(cmap.cids.size() + cmap.text.size(), 0x10001u);
    }
}

}  // namespace
}  // namespace pravel
