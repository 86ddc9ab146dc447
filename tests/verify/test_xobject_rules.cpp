/*
 * Builds small JP2 files in memory, box by box, and checks the facts read_jpeg2000 reports for
 * each. The helpers nest: be32 encodes numbers, box adds the length and type, ihdr and colr make
 * header boxes, and jp2 wraps those into a whole file. Each table row pairs such bytes with
 * expected facts, and one loop compares them field by field.
 */
#include <gtest/gtest.h>

#include "verify/xobject_rules.h"

namespace pravel {
namespace {

std::string be32(unsigned long value) {
    std::string bytes;
    // Most significant byte first; the cast keeps the low eight bits at each shift, so 0xFFFFFF
    // becomes 00 FF FF FF.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
    return bytes;
}

std::string box(const std::string& type, const std::string& body) {
    // The length counts its own four bytes and the type's four: a 14-byte ihdr body gives 22.
    return be32(body.size() + 8) + type + body;
}

// An image header box: height, width, channels, bit depth byte, compression, flags.
std::string ihdr(int channels, int depth_byte) {
    // The depth byte holds bits minus one, so 7 means 8 bits; 0xFF defers to a bpcc box. Braced
    // char lists keep zero bytes that a string literal would end at.
    return box("ihdr", be32(1) + be32(1) + std::string{0, static_cast<char>(channels)} +
                           std::string{static_cast<char>(depth_byte), 7, 0, 0});
}

// A colour box (colr): METH, precedence, APPROX and, for METH 1, the enumerated space.
std::string colr(int method, int approx, unsigned long space) {
    std::string body{static_cast<char>(method), 0, static_cast<char>(approx)};
    // For other methods the space argument is ignored and the body stays three bytes long.
    if (method == 1) body += be32(space);
    return box("colr", body);
}

std::string jp2(const std::string& header) {
    // The codestream is only zeros, so the expected facts must come from the header boxes.
    return box("jP  ", "\r\n\x87\n") + box("ftyp", "jp2 " + be32(0) + "jp2 ") +
           box("jp2h", header) + box("jp2c", std::string(16, '\0'));
}

struct Jpeg2000Case {
    const char* name;
    std::string data;
    Jpeg2000Facts expected;
};

// A space of -1 means no enumerated space; method is 0 when no colour box was read.
Jpeg2000Facts facts(bool readable, int channels, int colours, int approximate, int method,
                    long space, bool in_range, bool uniform) {
    Jpeg2000Facts facts;
    facts.readable = readable;
    facts.channels = channels;
    facts.colour_boxes = colours;
    facts.approximate_colours = approximate;
    facts.method = method;
    facts.enumerated_space = space;
    facts.depth_in_range = in_range;
    facts.depth_uniform = uniform;
    return facts;
}

TEST(Jpeg2000Test, ReadsTheHeaderFactsTheRulesJudge) {
    // The cut at 40 keeps the 12-byte signature, the 20-byte ftyp and just the 8-byte jp2h prefix,
    // so no ihdr remains.
    const std::vector<Jpeg2000Case> cases = {
        {"sRGB, 8 bits", jp2(ihdr(3, 7) + colr(1, 0, 16)), facts(true, 3, 1, 0, 1, 16, true, true)},
        {"two channels", jp2(ihdr(2, 7) + colr(1, 0, 17)), facts(true, 2, 1, 0, 1, 17, true, true)},
        {"CIEJab", jp2(ihdr(3, 7) + colr(1, 0, 19)), facts(true, 3, 1, 0, 1, 19, true, true)},
        {"the approximate one of two is in use", jp2(ihdr(3, 7) + colr(4, 0, 0) + colr(2, 1, 0)),
         facts(true, 3, 2, 1, 2, -1, true, true)},
        {"mixed depths", jp2(ihdr(3, 0xFF) + box("bpcc", std::string{7, 7, 15})),
         facts(true, 3, 0, 0, 0, -1, true, false)},
        {"depth above 38", jp2(ihdr(1, 40)), facts(true, 1, 0, 0, 0, -1, false, true)},
        {"no header box", box("jP  ", "\r\n\x87\n"), facts(false, 0, 0, 0, 0, -1, true, true)},
        {"a box longer than its parent", jp2(ihdr(3, 7) + be32(0xFFFFFF) + "colr\x01"),
         facts(true, 3, 0, 0, 0, -1, true, true)},
        {"a file cut inside its header box", jp2(ihdr(3, 7)).substr(0, 40),
         facts(false, 0, 0, 0, 0, -1, true, true)},
    };
    for (const Jpeg2000Case& test_case : cases) {
        // Names the row in failure output, since EXPECT checks carry on after a mismatch.
        SCOPED_TRACE(test_case.name);
        const Jpeg2000Facts found = read_jpeg2000(test_case.data);
        EXPECT_EQ(found.readable, test_case.expected.readable);
        EXPECT_EQ(found.channels, test_case.expected.channels);
        EXPECT_EQ(found.colour_boxes, test_case.expected.colour_boxes);
        EXPECT_EQ(found.approximate_colours, test_case.expected.approximate_colours);
        EXPECT_EQ(found.method, test_case.expected.method);
        EXPECT_EQ(found.enumerated_space, test_case.expected.enumerated_space);
        EXPECT_EQ(found.depth_in_range, test_case.expected.depth_in_range);
        EXPECT_EQ(found.depth_uniform, test_case.expected.depth_uniform);
    }
}

}  // namespace
}  // namespace pravel
