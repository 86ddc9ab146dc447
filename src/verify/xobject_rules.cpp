/*
 * Judges the images, forms and PostScript XObjects that a content walk met, and the inline images,
 * against numbered rules, and passes each verdict to the report. check_xobjects is the entry: it
 * sorts XObjects by /Subtype into check_image or check_form, and sends inline images straight to
 * check_image_keys. The profile's part decides which rule numbers and limits apply, so most checks
 * carry two identifiers. For JPXDecode images outside part 1, the undecoded stream goes through
 * read_jpeg2000, which walks the nested boxes and fills a Jpeg2000Facts that check_jpeg2000 then
 * judges. Fields the data does not supply keep their defaults, and several checks rely on those
 * defaults.
 */
#include "verify/xobject_rules.h"

#include <cstdint>
#include <set>

#include "verify/rule_choice.h"

namespace pravel {

namespace {

// Does no bounds check of its own: the caller must make sure that at + bytes does not pass the end
// of data, with at most 8 bytes. The bytes 00 00 00 0C give 12. The cast to unsigned char keeps a
// byte such as 0xFF from being sign-extended over the higher bits where char is signed.
std::uint64_t big_endian(const std::string& data, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

// Offsets count from the start of the whole data, not of the parent box, so body and end can be
// passed back to boxes() to read nested boxes.
struct Box {
    std::string type;
    std::size_t body = 0;  // offset of the contents
    std::size_t end = 0;
};

// The boxes between `from` and `to`; a length that runs past `to` ends the list.
std::vector<Box> boxes(const std::string& data, std::size_t from, std::size_t to) {
    std::vector<Box> found;
    std::size_t at = from;
    // Eight bytes are the least a box takes: a 4-byte length and a 4-byte type. The cap of 256
    // bounds the list for data made of very many tiny boxes.
    while (at + 8 <= to && found.size() < 256) {
        std::uint64_t length = big_endian(data, at, 4);
        Box box;
        box.type = data.substr(at + 4, 4);
        box.body = at + 8;
        // Length 1 is a marker: the real length is in the 8 bytes after the type, which makes the
        // header 16 bytes long.
        if (length == 1) {
            if (at + 16 > to) break;
            length = big_endian(data, at + 8, 8);
            box.body = at + 16;
        } else if (length == 0) {
            // Length 0 means that the box runs to the end of the enclosing range, so it is the
            // last one.
            length = to - at;
        }
        // The length counts the header too, so one below 8 (or 16 in the long form) is refused;
        // this also ensures that `at` advances. Comparing with to - at instead of adding first
        // keeps a huge 64-bit length from wrapping around.
        if (length < box.body - at || length > to - at) break;
        box.end = at + length;
        found.push_back(box);
        at = box.end;
    }
    return found;
}

// Colour boxes are gathered first and the one in use is picked after the loop, because the choice
// depends on how many there are.
void read_header_box(const std::string& data, const Box& header, Jpeg2000Facts& facts) {
    struct Colour {
        int method;
        int approx;
        long space;
    };
    std::vector<Colour> colours;
    // Stays -1 when no usable ihdr box is found, which no real byte value can equal.
    int depth_byte = -1;
    for (const Box& box : boxes(data, header.body, header.end)) {
        // The 14 bytes hold height and width in 4 bytes each, the channel count at offset 8 and
        // the depth byte at offset 10.
        if (box.type == "ihdr" && box.end - box.body >= 14) {
            facts.channels = static_cast<int>(big_endian(data, box.body + 8, 2));
            depth_byte = static_cast<unsigned char>(data[box.body + 10]);
        } else if (box.type == "bpcc") {
            std::set<int> depths;
            // One byte per channel: the low seven bits are the depth less one, the top bit marks
            // signed samples. 0x07 and 0x87 both give 8. Depths 8, 8, 8 leave one entry in the set
            // and count as uniform; 8, 8, 1 leave two and do not.
            for (std::size_t at = box.body; at < box.end; ++at) {
                const int depth = (static_cast<unsigned char>(data[at]) & 0x7F) + 1;
                facts.depth_in_range = facts.depth_in_range && depth <= 38;
                depths.insert(depth);
            }
            facts.depth_uniform = depths.size() <= 1;
        } else if (box.type == "colr" && box.end - box.body >= 3) {
            Colour colour{static_cast<unsigned char>(data[box.body]),
                          static_cast<unsigned char>(data[box.body + 2]), -1};
            // Only method 1 has an enumerated space, four bytes at offset 3, hence the minimum of
            // 7. For other methods, or a shorter box, the space stays -1.
            if (colour.method == 1 && box.end - box.body >= 7) {
                colour.space = static_cast<long>(big_endian(data, box.body + 3, 4));
            }
            colours.push_back(colour);
        }
    }
    // 0xFF says that the depth varies and is given per channel in bpcc, so the result of the loop
    // stands. Any other value replaces it: 0x25 gives 38 and passes, 0x26 gives 39 and fails.
    if (depth_byte >= 0 && depth_byte != 0xFF) {
        facts.depth_in_range = (depth_byte & 0x7F) + 1 <= 38;
    }
    facts.colour_boxes = static_cast<int>(colours.size());
    const Colour* in_use = colours.empty() ? nullptr : &colours.front();
    for (const Colour& colour : colours) {
        if (colour.approx != 1) continue;
        ++facts.approximate_colours;
        // Among several boxes the last one with APPROX 1 is used; if none has it, the first box
        // stays in use. The pointer remains valid because the vector no longer grows.
        if (colours.size() > 1) in_use = &colour;
    }
    if (in_use != nullptr) {
        facts.method = in_use->method;
        facts.enumerated_space = in_use->space;
    }
}

}  // namespace

// Looks only at top-level boxes and stops at the first jp2h. A bare codestream starting FF 4F FF
// 51 reads as a length far past the end, so no box is found and `readable` stays false.
Jpeg2000Facts read_jpeg2000(const std::string& data) {
    Jpeg2000Facts facts;
    for (const Box& box : boxes(data, 0, data.size())) {
        if (box.type != "jp2h") continue;
        facts.readable = true;
        read_header_box(data, box, facts);
        break;
    }
    return facts;
}

namespace {

// A missing key comes back as a null object, which is not a boolean and so counts as false.
bool is_true(QPDFObjectHandle dictionary, const char* key) {
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isBool() && value.getBoolValue();
}

// /Filter may be a single name or an array of names; in an array the filter is found at any
// position.
bool has_filter(QPDFObjectHandle dictionary, const char* filter) {
    QPDFObjectHandle filters = dictionary.getKey("/Filter");
    if (filters.isName()) return filters.getName() == filter;
    if (!filters.isArray()) return false;
    for (QPDFObjectHandle item : filters.aitems()) {
        if (item.isNameAndEquals(filter)) return true;
    }
    return false;
}

void check_jpeg2000(QPDFObjectHandle image, const std::string& where, RuleReport& report) {
    std::string data;
    try {
        // The raw bytes are needed because the boxes belong to the encoded data. They are copied
        // into a string, so nothing below depends on the buffer's lifetime.
        const std::shared_ptr<Buffer> raw = image.getRawStreamData();
        data.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    } catch (const std::exception&) {
        return;
    }
    const Jpeg2000Facts facts = read_jpeg2000(data);
    if (!facts.readable) return;
    judge(report, "6.2.8.3-1", facts.channels == 1 || facts.channels == 3 || facts.channels == 4,
          "JPEG 2000 data has 1, 3 or 4 colour channels", where);
    // None or one colour box passes whatever its APPROX; with two or more, exactly one must have
    // the value 1.
    judge(report, "6.2.8.3-2", facts.colour_boxes <= 1 || facts.approximate_colours == 1,
          "of several JPEG 2000 colour boxes exactly one has APPROX 1", where);
    // Without a colour box the method keeps its default 0, which would fail a rule that has
    // nothing to judge.
    if (facts.colour_boxes > 0) {
        judge(report, "6.2.8.3-3", facts.method >= 1 && facts.method <= 3,
              "the JPEG 2000 colour box's METH is 1, 2 or 3", where);
    }
    judge(report, "6.2.8.3-4", facts.enumerated_space != 19,
          "JPEG 2000 data does not use the CIEJab colour space", where);
    judge(report, "6.2.8.3-5", facts.depth_in_range && facts.depth_uniform,
          "JPEG 2000 channels share one bit depth from 1 to 38", where);
}

// The keys an image dictionary and an inline image share, under both of their names.
void check_image_keys(QPDFObjectHandle dictionary, bool inline_image, const std::string& where,
                      RuleReport& report) {
    const bool part_one = profile_part(report.profile()) == 1;
    const bool mask = is_true(dictionary, "/ImageMask") || is_true(dictionary, "/IM");
    judge(report, part_one ? "6.2.4-3" : "6.2.8-3",
          !is_true(dictionary, "/Interpolate") && !is_true(dictionary, "/I"),
          "an image is not interpolated", where);
    QPDFObjectHandle bits = dictionary.getKey(inline_image ? "/BPC" : "/BitsPerComponent");
    // An inline image may spell the key either way; the short name is tried first.
    if (bits.isNull() && inline_image) bits = dictionary.getKey("/BitsPerComponent");
    // A missing or non-integer depth is not judged here.
    if (!bits.isInteger()) return;
    const long long value = bits.getIntValue();
    if (mask) {
        judge(report, part_one ? "6.2.4-5" : "6.2.8-5", value == 1,
              "an image mask has 1 bit per component", where);
        // A mask is held to its own rule only: one with 8 bits fails that rule and is not also
        // measured against the general list, which would accept 8.
        return;
    }
    // 16 bits are accepted in every part but the first.
    const bool allowed =
        value == 1 || value == 2 || value == 4 || value == 8 || (!part_one && value == 16);
    judge(report, part_one ? "6.2.4-4" : "6.2.8-4", allowed,
          part_one ? "an image has 1, 2, 4 or 8 bits per component"
                   : "an image has 1, 2, 4, 8 or 16 bits per component",
          where);
}

// `depth` is 0 for an image the walk met and 1 for its soft mask. A soft mask's own /SMask is not
// followed, so masks that refer to each other cannot recurse without end.
void check_image(QPDFObjectHandle image, const std::string& where, RuleReport& report, int depth) {
    const bool part_one = profile_part(report.profile()) == 1;
    QPDFObjectHandle dictionary = image.getDict();
    judge(report, part_one ? "6.2.4-1" : "6.2.8-1", !dictionary.hasKey("/Alternates"),
          "an image has no Alternates", where);
    judge(report, part_one ? "6.2.4-2" : "6.2.8-2", !dictionary.hasKey("/OPI"),
          "an XObject has no OPI", where);
    check_image_keys(dictionary, false, where, report);
    QPDFObjectHandle intent = dictionary.getKey("/Intent");
    if (intent.isName()) {
        const std::string name = intent.getName();
        judge(report, part_one ? "6.2.9-1" : "6.2.6-1",
              name == "/RelativeColorimetric" || name == "/AbsoluteColorimetric" ||
                  name == "/Perceptual" || name == "/Saturation",
              "a rendering intent is one of the four PDF defines", where);
    }
    // Part 1 forbids soft masks outright, while elsewhere the mask is judged below as an image in
    // its own right.
    if (part_one) {
        judge(report, "6.4-2", !dictionary.hasKey("/SMask"), "an XObject has no SMask", where);
    } else if (has_filter(dictionary, "/JPXDecode")) {
        check_jpeg2000(image, where, report);
    }
    QPDFObjectHandle soft_mask = dictionary.getKey("/SMask");
    if (!part_one && depth == 0 && soft_mask.isStream()) {
        check_image(soft_mask, where + ", " + CheckedPdf::where(soft_mask), report, depth + 1);
    }
}

void check_form(QPDFObjectHandle form, const std::string& where, RuleReport& report) {
    const bool part_one = profile_part(report.profile()) == 1;
    QPDFObjectHandle dictionary = form.getDict();
    // PostScript can show itself in two ways, as /Subtype2 /PS or as a /PS key; either one is
    // enough.
    const bool postscript =
        dictionary.getKey("/Subtype2").isNameAndEquals("/PS") || dictionary.hasKey("/PS");
    if (part_one) {
        judge(report, "6.2.4-2", !dictionary.hasKey("/OPI"), "an XObject has no OPI", where);
        judge(report, "6.2.5-1", !postscript, "a form XObject holds no PostScript", where);
        judge(report, "6.2.6-1", !dictionary.hasKey("/Ref"), "no reference XObjects", where);
        judge(report, "6.4-2", !dictionary.hasKey("/SMask"), "an XObject has no SMask", where);
        // Only a group whose /S is /Transparency offends; another kind of group passes.
        QPDFObjectHandle group = dictionary.getKey("/Group");
        judge(report, "6.4-3",
              !(group.isDictionary() && group.getKey("/S").isNameAndEquals("/Transparency")),
              "no page or form has a transparency group", where);
        // The rules below number and group the same matters differently, with OPI and PostScript
        // under one identifier, so a part 1 form must not reach them.
        return;
    }
    judge(report, "6.2.9-1", !dictionary.hasKey("/OPI") && !postscript,
          "a form XObject has no OPI and holds no PostScript", where);
    judge(report, "6.2.9-2", !dictionary.hasKey("/Ref"), "no reference XObjects", where);
}

}  // namespace

void check_xobjects(const ContentUse& use, RuleReport& report) {
    // None of these rules is applied to a PDF/UA profile.
    if (is_pdfua(report.profile())) return;
    const bool part_one = profile_part(report.profile()) == 1;
    for (const auto& entry : use.xobjects) {
        QPDFObjectHandle xobject = entry.first;
        const std::string where = entry.second + ", " + CheckedPdf::where(xobject);
        QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) {
            check_image(xobject, where, report, 0);
        } else if (subtype.isNameAndEquals("/Form")) {
            check_form(xobject, where, report);
        }
        // Judged for each XObject whatever its subtype, images and forms included.
        judge(report, part_one ? "6.2.7-1" : "6.2.9-3", !subtype.isNameAndEquals("/PS"),
              "no PostScript XObjects", where);
    }
    for (const auto& entry : use.inline_images) {
        check_image_keys(entry.first, true, entry.second + ": inline image", report);
    }
}

}  // namespace pravel
