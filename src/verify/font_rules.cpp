/*
 * Judges each font that a document's content uses against the font rules of the chosen profile and
 * writes the results to the report. For one font, the checker first gathers facts (subtype,
 * descriptor, embedded program, the codes shown), then runs the checks on those facts; the codes
 * must be read before the checks, since most of them loop over the codes. Rule ids differ between
 * profile families, so one check often carries several ids. Opened programs and Type 3 widths are
 * cached across fonts, and an exception ends the checks of one font only.
 */
#include <cmath>
#include <memory>

#include "verify/cmap_text.h"
#include "verify/content_walk.h"
#include "verify/font_encoding.h"
#include "verify/font_glyphs.h"
#include "verify/font_program.h"
#include "verify/rule_choice.h"
#include "verify/rule_groups.h"

namespace pravel {

namespace {

// How far a width in the font dictionary may stray from the program's, in thousandths of the
// em: rounding to whole units is no inconsistency.
constexpr double kWidthTolerance = 1.0;

// Holds what outlives a single font: the report, the FreeType library and two caches keyed by PDF
// object. What belongs to one font travels in a FontFacts that check() creates and hands from step
// to step.
class FontChecker {
  public:
    FontChecker(const CheckedPdf& pdf, RuleReport& report)
        : m_pdf(pdf), m_report(report), m_profile(report.profile()) {}

    void check(const FontUse& use);

  private:
    // Picks the id that fits the profile from those for part one, for parts two and three, and for
    // the universal accessibility profile. Callers pass null where they have no id for a family.
    const char* rule(const char* part_one, const char* parts_two_three, const char* universal) {
        return rule_choice(m_profile, part_one, parts_two_three, universal);
    }
    // The returned pointer is owned by m_programs and stays valid as long as the checker; it is
    // null when the font has no program stream.
    const FontProgram* program(QPDFObjectHandle file);
    void read_codes(const FontUse& use, FontFacts& facts);
    void check_dictionary(FontFacts& facts);
    void check_embedding(FontFacts& facts);
    void check_unreadable_program(FontFacts& facts);
    void check_composite(FontFacts& facts);
    void check_cmap_stream(QPDFObjectHandle cmap, FontFacts& facts);
    void check_glyphs(FontFacts& facts);
    void check_subset(FontFacts& facts);
    void check_truetype(FontFacts& facts);
    void check_unicode(FontFacts& facts);
    [[nodiscard]] bool unicode_exempt(FontFacts& facts);
    [[nodiscard]] std::optional<double> type3_width(FontFacts& facts, unsigned long code);
    void check_type3_widths(FontFacts& facts);
    // Whether the glyphs a Type 1 font shows through its own encoding have standard names.
    [[nodiscard]] bool glyph_names_standard(FontFacts& facts);

    const CheckedPdf& m_pdf;
    RuleReport& m_report;
    Profile m_profile;
    // Must be declared before m_programs: members are destroyed in reverse order, so the faces
    // close before the library they belong to.
    FontLibrary m_library;
    std::map<QPDFObjGen, std::unique_ptr<FontProgram>> m_programs;
    // Keyed by the glyph procedure's object, not by code. An empty value records that the
    // procedure declares no width.
    std::map<QPDFObjGen, std::optional<double>> m_type3_widths;
};

const FontProgram* FontChecker::program(QPDFObjectHandle file) {
    if (!file.isStream()) return nullptr;
    // A stream is always an indirect object, so its object number identifies it, and fonts that
    // share one program file open it once. A program that cannot be opened is cached as well;
    // callers have to ask valid().
    std::unique_ptr<FontProgram>& cached = m_programs[file.getObjGen()];
    if (!cached) cached = std::make_unique<FontProgram>(m_library, stream_bytes(file));
    return cached.get();
}

QPDFObjectHandle font_file(QPDFObjectHandle descriptor) {
    if (!descriptor.isDictionary()) return QPDFObjectHandle::newNull();
    // The first key that holds a stream wins; a key with another kind of value is passed over.
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        if (descriptor.getKey(key).isStream()) return descriptor.getKey(key);
    }
    return QPDFObjectHandle::newNull();
}

// Splits the shown strings into character codes and merges them into one entry per code, so later
// checks judge a code once however often it appears.
void FontChecker::read_codes(const FontUse& use, FontFacts& facts) {
    const bool composite = facts.descendant.isDictionary();
    std::vector<CmapText::Range> space;
    // Identity encodings use two-byte codes. The same range stands in when no code space was read,
    // which includes a CMap given by name, because check() reads a CMap only from a stream. For a
    // simple font the list stays empty.
    if (composite && (facts.identity || facts.encoding_cmap.code_space.empty())) {
        space.push_back({2, 0, 0xFFFF});
    } else if (composite) {
        space = facts.encoding_cmap.code_space;
    }
    for (const auto& text : use.texts) {
        for (const auto& code : split_codes(text.first, space)) {
            CodeUse& seen = facts.codes[code.first];
            // One use outside an ActualText is enough to set this, and later uses inside one do
            // not clear it. With uses inside, outside, inside, the flag ends up true.
            seen.outside_actual_text = seen.outside_actual_text || !text.second;
        }
    }
    for (const auto& text : use.rendered_texts) {
        for (const auto& code : split_codes(text.first, space)) {
            // The index operator adds the code if the first loop did not meet it.
            facts.codes[code.first].rendered = true;
        }
    }
}

// Gathers the facts in dependency order: the descendant decides which dictionary holds the
// descriptor, the descriptor leads to the program file, and the CMap has to be known before the
// strings can be split. Checks that look inside the program run only when FreeType could open it.
void FontChecker::check(const FontUse& use) {
    FontFacts facts;
    QPDFObjectHandle font = use.font;
    facts.font = font;
    facts.where = use.where + ", " + CheckedPdf::where(font);
    facts.subtype = name_of(font, "/Subtype");
    if (facts.subtype == "/Type0") {
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (descendants.isArray() && descendants.getArrayNItems() > 0 &&
            descendants.getArrayItem(0).isDictionary()) {
            facts.descendant = descendants.getArrayItem(0);
            // From here the subtype is the descendant's, such as /CIDFontType2. Code that must
            // recognise the Type 0 font itself reads /Subtype from the font again, as the test
            // before check_composite does.
            facts.subtype = name_of(facts.descendant, "/Subtype");
        }
        const std::string encoding = name_of(font, "/Encoding");
        facts.identity = encoding == "/Identity-H" || encoding == "/Identity-V";
        if (font.getKey("/Encoding").isStream()) {
            facts.encoding_cmap = read_cmap(stream_bytes(font.getKey("/Encoding")));
        }
    }
    // A composite font keeps its descriptor in the descendant; a simple font keeps it in its own
    // dictionary.
    QPDFObjectHandle holder = facts.descendant.isDictionary() ? facts.descendant : font;
    facts.descriptor = holder.getKey("/FontDescriptor");
    facts.file = font_file(facts.descriptor);
    QPDFObjectHandle flags = facts.descriptor.isDictionary() ? facts.descriptor.getKey("/Flags")
                                                             : QPDFObjectHandle::newNull();
    // The value 4 is the Symbolic flag: Flags of 36 (32 + 4) count as symbolic, 32 does not. A
    // missing descriptor or a non-integer value counts as non-symbolic.
    facts.symbolic = flags.isInteger() && (flags.getIntValue() & 4) != 0;
    facts.program = program(facts.file);
    read_codes(use, facts);
    check_dictionary(facts);
    check_embedding(facts);
    if (font.getKey("/Subtype").isNameAndEquals("/Type0")) check_composite(facts);
    if (facts.subtype == "/Type3") check_type3_widths(facts);
    // A null program means that nothing is embedded, which check_embedding judges; this branch is
    // for a stream that is there but does not open.
    if (facts.program != nullptr && !facts.program->valid()) check_unreadable_program(facts);
    if (facts.program != nullptr && facts.program->valid() && facts.subtype != "/Type3") {
        check_glyphs(facts);
        check_subset(facts);
        if (facts.subtype == "/TrueType") check_truetype(facts);
    }
    check_unicode(facts);
}

// A subset's name begins with six capital letters and a plus sign ("/ABCDEF+Name").
bool subset_name(const std::string& base) {
    // The shortest name accepted has eight characters, the slash, six letters and the plus sign,
    // so the length test also protects the access to base[7].
    if (base.size() < 8 || base[0] != '/' || base[7] != '+') return false;
    for (std::size_t i = 1; i < 7; ++i) {
        if (base[i] < 'A' || base[i] > 'Z') return false;
    }
    return true;
}

// Expects the name with its leading slash and compares it exactly, so a subset prefix or a style
// suffix makes it a different font.
bool standard_fourteen(const std::string& base) {
    static const std::set<std::string> names = {
        "/Times-Roman", "/Times-Bold",     "/Times-Italic",      "/Times-BoldItalic",
        "/Helvetica",   "/Helvetica-Bold", "/Helvetica-Oblique", "/Helvetica-BoldOblique",
        "/Courier",     "/Courier-Bold",   "/Courier-Oblique",   "/Courier-BoldOblique",
        "/Symbol",      "/ZapfDingbats"};
    return names.count(base) != 0;
}

void FontChecker::check_dictionary(FontFacts& facts) {
    if (is_pdfua(m_profile)) return;
    const bool part_one = profile_part(m_profile) == 1;
    const std::string prefix = part_one ? "6.3.2-" : "6.2.11.2-";
    auto named = [&](int test) { return prefix + std::to_string(test); };
    QPDFObjectHandle font = facts.font;
    // This is the font's own subtype, so a composite font stays /Type0 here although facts.subtype
    // names its descendant.
    const std::string subtype = name_of(font, "/Subtype");
    static const std::set<std::string> subtypes = {
        "/Type1", "/MMType1", "/TrueType", "/Type3", "/Type0", "/CIDFontType0", "/CIDFontType2"};
    m_report.require(font.getKey("/Type").isNameAndEquals("/Font"), named(1),
                     "a font dictionary's Type is Font", facts.where);
    m_report.require(subtypes.count(subtype) != 0, named(2),
                     "a font's Subtype is a known font type", facts.where);
    if (subtype != "/Type3") {
        m_report.require(font.getKey("/BaseFont").isName(), named(3), "a font names its BaseFont",
                         facts.where);
    }
    const bool simple = subtype == "/Type1" || subtype == "/MMType1" || subtype == "/TrueType" ||
                        subtype == "/Type3";
    // The standard fourteen fonts may leave out their widths, but only while no program is
    // embedded; with one, the three entries are demanded as for other simple fonts.
    const bool exempt = standard_fourteen(name_of(font, "/BaseFont")) && !facts.file.isStream() &&
                        subtype != "/Type3";
    if (simple && !exempt) {
        QPDFObjectHandle first = font.getKey("/FirstChar");
        QPDFObjectHandle last = font.getKey("/LastChar");
        QPDFObjectHandle widths = font.getKey("/Widths");
        m_report.require(first.isInteger(), named(4), "a simple font has FirstChar", facts.where);
        m_report.require(last.isInteger(), named(5), "a simple font has LastChar", facts.where);
        // FirstChar 32 and LastChar 126 call for 95 widths. If either bound is not an integer,
        // this test fails along with the one for that bound.
        const bool sized = widths.isArray() && first.isInteger() && last.isInteger() &&
                           widths.getArrayNItems() == last.getIntValue() - first.getIntValue() + 1;
        m_report.require(sized, named(6), "a simple font has LastChar - FirstChar + 1 Widths",
                         facts.where);
    }
    QPDFObjectHandle file3 = facts.descriptor.isDictionary() ? facts.descriptor.getKey("/FontFile3")
                                                             : QPDFObjectHandle::newNull();
    if (file3.isStream()) {
        const std::string kind = name_of(file3.getDict(), "/Subtype");
        // Part one does not accept /OpenType; the later parts do.
        m_report.require(
            kind == "/Type1C" || kind == "/CIDFontType0C" || (!part_one && kind == "/OpenType"),
            named(7), "a FontFile3 stream's Subtype is a known program type", facts.where);
    }
}

// A program FreeType cannot open defines no glyph a reader could draw.
void FontChecker::check_unreadable_program(FontFacts& facts) {
    bool rendered = false;
    for (const auto& code : facts.codes) rendered = rendered || code.second.rendered;
    // Text that is never drawn needs no glyphs, so an unreadable program matters only if at least
    // one code is rendered.
    if (!rendered) return;
    judge(m_report, rule("6.3.5-1", "6.2.11.4.1-2", "7.21.4.1-2"), false,
          "the embedded program defines every glyph that is drawn",
          facts.where + ": the program cannot be read");
}

void FontChecker::check_embedding(FontFacts& facts) {
    // A Type 3 font draws its glyphs with content streams inside the PDF and has no program to
    // embed.
    if (facts.subtype == "/Type3") return;
    bool rendered = false;
    for (const auto& code : facts.codes) rendered = rendered || code.second.rendered;
    if (!rendered) return;
    judge(m_report, rule("6.3.4-1", "6.2.11.4.1-1", "7.21.4.1-1"), facts.file.isStream(),
          "the program of every font used for rendering is embedded", facts.where);
}

// Checks how a Type 0 font's CMap and its CIDFont fit together. An embedded CMap is compared
// through its own CIDSystemInfo, a named one through the collection its name implies, and the
// Identity encodings skip both comparisons.
void FontChecker::check_composite(FontFacts& facts) {
    QPDFObjectHandle encoding = facts.font.getKey("/Encoding");
    QPDFObjectHandle info = facts.descendant.isDictionary()
                                ? facts.descendant.getKey("/CIDSystemInfo")
                                : QPDFObjectHandle::newNull();
    // A missing or non-string entry reads as an empty string, so an entry that both sides lack
    // compares as equal.
    auto text = [](QPDFObjectHandle dictionary, const char* key) {
        QPDFObjectHandle value =
            dictionary.isDictionary() ? dictionary.getKey(key) : QPDFObjectHandle::newNull();
        return value.isString() ? value.getUTF8Value() : std::string();
    };
    const char* system_rule = rule("6.3.3.1-1", "6.2.11.3.1-1", "7.21.3.1-1");
    const char* system_text = "a Type 0 font's CIDFont and CMap share their character collection";
    if (encoding.isStream()) {
        QPDFObjectHandle cmap_info = encoding.getDict().getKey("/CIDSystemInfo");
        // CIDSystemInfo may be an array in a CMap; its first element is the one compared.
        if (cmap_info.isArray() && cmap_info.getArrayNItems() > 0)
            cmap_info = cmap_info.getArrayItem(0);
        bool same = text(info, "/Registry") == text(cmap_info, "/Registry") &&
                    text(info, "/Ordering") == text(cmap_info, "/Ordering");
        QPDFObjectHandle font_supplement = info.isDictionary() ? info.getKey("/Supplement") : info;
        QPDFObjectHandle cmap_supplement =
            cmap_info.isDictionary() ? cmap_info.getKey("/Supplement") : cmap_info;
        // Outside part one the font's supplement may not exceed the CMap's: 2 against 6 passes, 6
        // against 2 fails. If either is not an integer, registry and ordering alone decide.
        if ((is_pdfua(m_profile) || profile_part(m_profile) != 1) && font_supplement.isInteger() &&
            cmap_supplement.isInteger()) {
            same = same && font_supplement.getIntValue() <= cmap_supplement.getIntValue();
        }
        judge(m_report, system_rule, same, system_text, facts.where);
        check_cmap_stream(encoding, facts);
    } else if (encoding.isName() && !facts.identity) {
        const std::string ordering = predefined_cmap_ordering(encoding.getName());
        judge(m_report, system_rule,
              text(info, "/Registry") == "Adobe" && text(info, "/Ordering") == ordering,
              system_text, facts.where);
        // In part one a named CMap other than Identity counts as not predefined, whatever its
        // name, so it has to be embedded.
        const bool known = profile_part(m_profile) == 1 && !is_pdfua(m_profile)
                               ? false
                               : predefined_cmap(encoding.getName());
        judge(m_report, rule("6.3.3.3-1", "6.2.11.3.3-1", "7.21.3.3-1"), known,
              "a CMap that is not predefined is embedded", facts.where + ": " + encoding.getName());
    }
    bool rendered = false;
    for (const auto& code : facts.codes) rendered = rendered || code.second.rendered;
    // The map from CID to glyph matters only for a TrueType-based CIDFont whose embedded program
    // is really drawn from.
    if (facts.subtype == "/CIDFontType2" && rendered && facts.file.isStream()) {
        QPDFObjectHandle map = facts.descendant.getKey("/CIDToGIDMap");
        judge(m_report, rule("6.3.3.2-1", "6.2.11.3.2-1", "7.21.3.2-1"),
              map.isStream() || map.isNameAndEquals("/Identity"),
              "a Type 2 CIDFont has a CIDToGIDMap stream or Identity", facts.where);
    }
}

// Compares what the CMap stream's dictionary declares with what read_cmap found in the stream's
// text, then checks the CMaps it builds on.
void FontChecker::check_cmap_stream(QPDFObjectHandle cmap, FontFacts& facts) {
    QPDFObjectHandle declared = cmap.getDict().getKey("/WMode");
    const long long dictionary_mode = declared.isInteger() ? declared.getIntValue() : 0;
    // A negative value is treated as writing mode 0, the same default the dictionary gets. So a
    // program with mode 1 and a dictionary without WMode disagree.
    const int program_mode = facts.encoding_cmap.wmode < 0 ? 0 : facts.encoding_cmap.wmode;
    judge(m_report, rule("6.3.3.3-2", "6.2.11.3.3-2", "7.21.3.3-2"),
          dictionary_mode == program_mode, "an embedded CMap's WMode agrees with its program",
          facts.where);
    const char* used = rule(nullptr, "6.2.11.3.3-3", "7.21.3.3-3");
    QPDFObjectHandle use_cmap = cmap.getDict().getKey("/UseCMap");
    // No UseCMap passes, a name has to be predefined, and a stream or other value fails.
    bool predefined =
        use_cmap.isNull() || (use_cmap.isName() && predefined_cmap(use_cmap.getName()));
    // The program can name a parent CMap too, so those names must pass as well; one unknown name
    // fails the rule.
    for (const std::string& name : facts.encoding_cmap.used_cmaps) {
        predefined = predefined && predefined_cmap(name);
    }
    judge(m_report, used, predefined, "a CMap uses only predefined CMaps", facts.where);
}

// Reads the width a Type 3 glyph procedure declares with d0 or d1, its first operator.
class GlyphWidthReader : public QPDFObjectHandle::ParserCallbacks {
  public:
    // The parser hands over operands before their operator, so they are collected until the first
    // operator arrives. For "500 0 d0" the first operand, 500, is the horizontal advance.
    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            // The cap keeps a stream with endless operands from filling memory; only the first
            // operand is used.
            if (m_operands.size() < 16) m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if ((op == "d0" || op == "d1") && !m_operands.empty() && m_operands[0].isNumber()) {
            m_width = m_operands[0].getNumericValue();
        }
        // Stops at the first operator whatever it is. If that is not d0 or d1, the width stays
        // empty.
        terminateParsing();
    }
    void handleEOF() override {}
    [[nodiscard]] std::optional<double> width() const { return m_width; }

  private:
    std::vector<QPDFObjectHandle> m_operands;
    std::optional<double> m_width;
};

// Goes from the code to a glyph name through the font's Differences, then to the procedure of that
// name in CharProcs. An empty result means that no width can be compared, not that the width is
// zero.
std::optional<double> FontChecker::type3_width(FontFacts& facts, unsigned long code) {
    QPDFObjectHandle procedures = facts.font.getKey("/CharProcs");
    const std::string name = difference_name(facts.font, code);
    if (!procedures.isDictionary() || name.empty()) return std::nullopt;
    QPDFObjectHandle procedure = procedures.getKey("/" + name);
    if (!procedure.isStream()) return std::nullopt;
    // Two codes that lead to the same procedure object share one parse.
    auto cached = m_type3_widths.find(procedure.getObjGen());
    if (cached != m_type3_widths.end()) return cached->second;
    GlyphWidthReader reader;
    try {
        QPDFObjectHandle::parseContentStream(procedure, &reader);
    } catch (const std::exception&) {
        // An unreadable procedure declares no width.
    }
    // Stored after a failed parse too, so a procedure that cannot be read is not parsed again for
    // the next code.
    m_type3_widths.emplace(procedure.getObjGen(), reader.width());
    return reader.width();
}

// The Type 3 counterpart of the width test in check_glyphs: the drawn width comes from the glyph
// procedure instead of a font program. A code without a width on either side is skipped, not
// reported.
void FontChecker::check_type3_widths(FontFacts& facts) {
    const char* width_rule = rule("6.3.6-1", "6.2.11.5-1", "7.21.5-1");
    for (const auto& entry : facts.codes) {
        if (!entry.second.rendered) continue;
        const std::optional<double> declared = dictionary_width(facts, entry.first);
        const std::optional<double> drawn = type3_width(facts, entry.first);
        if (!declared || !drawn) continue;
        // The limit itself is allowed: 500 against 501 passes, 500 against 501.5 fails.
        judge(m_report, width_rule, std::fabs(*declared - *drawn) <= kWidthTolerance,
              "a glyph's width in the font dictionary agrees with the program",
              facts.where + ": code " + std::to_string(entry.first));
    }
}

// Resolves each code to a glyph in the program and judges it in stages, where each stage only
// makes sense if the one before it did not end the matter.
void FontChecker::check_glyphs(FontFacts& facts) {
    const char* present_rule = rule("6.3.5-1", "6.2.11.4.1-2", "7.21.4.1-2");
    const char* width_rule = rule("6.3.6-1", "6.2.11.5-1", "7.21.5-1");
    const char* notdef_rule = rule(nullptr, "6.2.11.8-1", "7.21.8-1");
    const bool composite = facts.descendant.isDictionary();
    for (const auto& entry : facts.codes) {
        const GlyphFacts glyph =
            composite ? cid_glyph(facts, entry.first) : simple_glyph(facts, entry.first);
        // If the glyph could not be determined, no rule is judged, neither as passed nor as
        // failed.
        if (!glyph.known) continue;
        const std::string where = facts.where + ": code " + std::to_string(entry.first);
        // Judged before the rendered test, so it covers text that is shown but not drawn; presence
        // and width concern drawn text only.
        judge(m_report, notdef_rule, !glyph.notdef, "no text shows the .notdef glyph", where);
        if (!entry.second.rendered) continue;
        judge(m_report, present_rule, glyph.present,
              "the embedded program defines every glyph that is drawn", where);
        // A missing glyph or .notdef has no width worth comparing, and its own rule has already
        // been judged.
        if (!glyph.present || glyph.notdef || !glyph.program_width) continue;
        const std::optional<double> declared = dictionary_width(facts, entry.first);
        if (!declared) continue;
        // The comparison uses the exact values; only the message is in whole units, with the
        // declared width cut off and the program's rounded.
        judge(m_report, width_rule, std::fabs(*declared - *glyph.program_width) <= kWidthTolerance,
              "a glyph's width in the font dictionary agrees with the program",
              where + ": " + std::to_string(static_cast<long>(*declared)) + " against " +
                  std::to_string(static_cast<long>(std::lround(*glyph.program_width))));
    }
}

// Needs an open program and a descriptor dictionary, which check() ensures by calling it only for
// a valid program. Part one asks just whether a subset has its CharSet or CIDSet; the other
// profiles ask whether a list that is there matches the program, subset or not.
void FontChecker::check_subset(FontFacts& facts) {
    const std::string base =
        name_of(facts.descendant.isDictionary() ? facts.descendant : facts.font, "/BaseFont");
    const bool subset = subset_name(base);
    QPDFObjectHandle charset = facts.descriptor.getKey("/CharSet");
    QPDFObjectHandle cidset = facts.descriptor.getKey("/CIDSet");
    const bool type1 = facts.subtype == "/Type1" || facts.subtype == "/MMType1";
    const bool cid_font = facts.descendant.isDictionary();
    if (profile_part(m_profile) == 1 && !is_pdfua(m_profile)) {
        if (subset && type1) {
            m_report.require(charset.isString(), "6.3.5-2", "a Type 1 subset lists its CharSet",
                             facts.where);
        }
        if (subset && cid_font) {
            m_report.require(cidset.isStream(), "6.3.5-3", "a CIDFont subset has a CIDSet",
                             facts.where);
        }
        return;
    }
    if (type1 && charset.isString()) {
        std::set<std::string> listed;
        const std::string text = charset.getUTF8Value();
        // Walks from slash to slash. In "/A/space" the first pass takes the text between positions
        // 0 and 2, "A"; the second finds no further slash and takes the rest, "space", which ends
        // the loop.
        for (std::size_t at = text.find('/'); at != std::string::npos;) {
            const std::size_t end = text.find('/', at + 1);
            listed.insert(text.substr(at + 1, end == std::string::npos ? end : end - at - 1));
            at = end;
        }
        std::set<std::string> present = facts.program->glyph_names();
        // .notdef is removed on both sides, so listing it or leaving it out makes no difference.
        present.erase(".notdef");
        listed.erase(".notdef");
        judge(m_report, rule(nullptr, "6.2.11.4.2-1", "7.21.4.2-1"),
              present.empty() || listed == present,
              "a Type 1 font's CharSet lists exactly the glyphs of its program", facts.where);
    }
    if (cid_font && cidset.isStream()) {
        const std::string bits = stream_bytes(cidset);
        const std::set<unsigned>& cids = facts.program->cids();
        bool agree = true;
        for (unsigned cid : cids) {
            // Each CID owns one bit, highest bit first: CID 10 is in byte 1 under mask 0x20. A CID
            // past the end of the stream counts as not listed. Bits set for CIDs the program lacks
            // are not looked at.
            agree = agree && cid / 8 < bits.size() &&
                    (static_cast<unsigned char>(bits[cid / 8]) & (0x80 >> (cid % 8))) != 0;
        }
        judge(m_report, rule(nullptr, "6.2.11.4.2-2", "7.21.4.2-2"), agree,
              "a CIDFont's CIDSet names every CID of its program", facts.where);
    }
}

// Judges the encoding entry together with the program's cmap subtables. Symbolic fonts are to rely
// on the program alone, non-symbolic ones on a named encoding, so the symbolic flag splits the
// rules in each family.
void FontChecker::check_truetype(FontFacts& facts) {
    QPDFObjectHandle encoding = facts.font.getKey("/Encoding");
    const std::string base = base_encoding(facts.font);
    const bool standard = base == "/MacRomanEncoding" || base == "/WinAnsiEncoding";
    const bool differences = encoding.isDictionary() && encoding.hasKey("/Differences");
    const CmapTables& cmaps = facts.program->cmaps();
    const bool one_or_symbol = cmaps.count == 1 || cmaps.microsoft_symbol;
    if (profile_part(m_profile) == 1 && !is_pdfua(m_profile)) {
        if (facts.symbolic) {
            m_report.require(encoding.isNull(), "6.3.7-2",
                             "a symbolic TrueType font has no Encoding", facts.where);
            m_report.require(one_or_symbol, "6.3.7-3",
                             "a symbolic TrueType program has one cmap subtable", facts.where);
        } else {
            m_report.require(
                standard && !differences, "6.3.7-1",
                "a non-symbolic TrueType font uses MacRoman or WinAnsi without Differences",
                facts.where);
        }
        return;
    }
    if (facts.symbolic) {
        judge(m_report, rule(nullptr, "6.2.11.6-3", "7.21.6-3"), encoding.isNull(),
              "a symbolic TrueType font has no Encoding", facts.where);
        judge(m_report, rule(nullptr, "6.2.11.6-4", "7.21.6-4"), one_or_symbol,
              "a symbolic TrueType program has one cmap subtable or a (3,0) one", facts.where);
        return;
    }
    judge(m_report, rule(nullptr, "6.2.11.6-1", "7.21.6-1"),
          cmaps.microsoft_unicode || cmaps.mac_roman,
          "a non-symbolic TrueType program has a (3,1) or (1,0) cmap subtable", facts.where);
    bool names_standard = true;
    if (differences) {
        for (QPDFObjectHandle item : encoding.getKey("/Differences").aitems()) {
            // Differences mixes numbers, which set the next code, with names; only the names
            // matter here. The substr drops the leading slash.
            if (item.isName())
                names_standard = names_standard && standard_glyph_name(item.getName().substr(1));
        }
    }
    // Without Differences a standard base encoding is enough. With them, each name must be
    // standard and a (3,1) subtable must exist, since such names are looked up through Unicode.
    judge(
        m_report, rule(nullptr, "6.2.11.6-2", "7.21.6-2"),
        standard && (!differences || (names_standard && cmaps.microsoft_unicode)),
        "a non-symbolic TrueType font uses MacRoman or WinAnsi, with Differences only in standard "
        "glyph names and a (3,1) cmap",
        facts.where);
}

// Tells whether a reader can derive the text without a ToUnicode map: from a known character
// collection for a composite font, from a predefined encoding with standard glyph names for a
// simple one.
bool FontChecker::unicode_exempt(FontFacts& facts) {
    if (facts.descendant.isDictionary()) {
        QPDFObjectHandle info = facts.descendant.getKey("/CIDSystemInfo");
        QPDFObjectHandle ordering =
            info.isDictionary() ? info.getKey("/Ordering") : QPDFObjectHandle::newNull();
        const std::string collection = ordering.isString() ? ordering.getUTF8Value() : "";
        // Only these four orderings count; another one, such as Identity, says nothing about the
        // characters behind the CIDs.
        const bool known = collection == "GB1" || collection == "CNS1" || collection == "Japan1" ||
                           collection == "Korea1";
        return known;
    }
    QPDFObjectHandle encoding = facts.font.getKey("/Encoding");
    const std::string base = base_encoding(facts.font);
    // A Type 1 font's glyph names (its own or the Differences') tell a reader the text.
    const bool predefined = base == "/MacRomanEncoding" || base == "/WinAnsiEncoding" ||
                            base == "/MacExpertEncoding" ||
                            (facts.subtype != "/TrueType" && facts.subtype != "/Type3" &&
                             (base.empty() || base == "/StandardEncoding"));
    // For /TrueType and /Type3 a missing base encoding ends here, while a Type 1 font passes with
    // none or with StandardEncoding.
    if (!predefined) return false;
    if (!encoding.isDictionary() || !encoding.getKey("/Differences").isArray()) return true;
    for (QPDFObjectHandle item : encoding.getKey("/Differences").aitems()) {
        // A single non-standard name removes the exemption for the whole font.
        if (item.isName() && !standard_glyph_name(item.getName().substr(1))) return false;
    }
    return true;
}

// Complements unicode_exempt, which looks at the names in Differences but not at those inside the
// program. True also covers fonts this question does not apply to, so it never blocks an exemption
// for them.
bool FontChecker::glyph_names_standard(FontFacts& facts) {
    const bool type1 = facts.subtype == "/Type1" || facts.subtype == "/MMType1";
    if (!type1 || facts.program == nullptr || !facts.program->valid()) return true;
    for (const auto& entry : facts.codes) {
        const std::string name = difference_name(facts.font, entry.first);
        // A code named by Differences does not use the program's own name, and unicode_exempt has
        // checked that name already.
        if (!name.empty()) continue;
        const GlyphFacts glyph = simple_glyph(facts, entry.first);
        // Glyph 0 is passed over: it stands for no glyph found, so its name says nothing about the
        // text.
        if (glyph.glyph != 0 && !standard_glyph_name(facts.program->glyph_name(glyph.glyph))) {
            return false;
        }
    }
    return true;
}

// The ranges are the area in the basic plane and planes 15 and 16. The last two end at FFFD
// because the final two values of a plane are noncharacters.
bool private_use(char32_t unicode) {
    return (unicode >= 0xE000 && unicode <= 0xF8FF) || (unicode >= 0xF0000 && unicode <= 0xFFFFD) ||
           (unicode >= 0x100000 && unicode <= 0x10FFFD);
}

// Checks that the shown codes can be turned into text. Part one judges the font once, by the
// presence of a ToUnicode stream; the other profiles judge each code and the values it maps to.
void FontChecker::check_unicode(FontFacts& facts) {
    if (!needs_unicode(m_profile)) return;
    const bool part_one = profile_part(m_profile) == 1 && !is_pdfua(m_profile);
    const char* mapped_rule = rule("6.3.8-1", "6.2.11.7.2-1", "7.21.7-1");
    const char* value_rule = rule(nullptr, "6.2.11.7.2-2", "7.21.7-2");
    // Applies to conformance level a outside part one; otherwise the id is null.
    const char* private_rule =
        profile_level(m_profile) == 'a' && !part_one ? "6.2.11.7.3-1" : nullptr;
    QPDFObjectHandle to_unicode = facts.font.getKey("/ToUnicode");
    // Without a stream the map is empty, so each code counts as unmapped unless the font is
    // exempt.
    const CmapText map = to_unicode.isStream() ? read_cmap(stream_bytes(to_unicode)) : CmapText{};
    const bool exempt = unicode_exempt(facts) && glyph_names_standard(facts);
    if (part_one) {
        judge(m_report, mapped_rule, exempt || to_unicode.isStream(),
              "a font maps its character codes to Unicode", facts.where);
        return;
    }
    for (const auto& entry : facts.codes) {
        const std::string where = facts.where + ": code " + std::to_string(entry.first);
        auto found = map.text.find(entry.first);
        judge(m_report, mapped_rule, exempt || found != map.text.end(),
              "a font maps every code it shows to Unicode", where);
        // No mapping leaves no values to judge. An exempt font that does map the code still has
        // its values checked.
        if (found == map.text.end()) continue;
        bool valid = true;
        bool private_area = false;
        // One code may map to several characters, as a ligature does; a single forbidden value
        // makes the whole mapping invalid.
        for (char32_t unicode : found->second) {
            valid = valid && unicode != 0 && unicode != 0xFEFF && unicode != 0xFFFE;
            private_area = private_area || private_use(unicode);
        }
        judge(m_report, value_rule, valid, "Unicode values are above 0 and not U+FEFF or U+FFFE",
              where);
        if (private_area) {
            // Uses the flag read_codes merged: a single use of the code outside an ActualText
            // fails the rule.
            judge(m_report, private_rule, !entry.second.outside_actual_text,
                  "text mapped to the Private Use Area carries an ActualText", where);
        }
    }
}

}  // namespace

// One checker serves all fonts, so programs shared between them are opened once.
void check_fonts(const CheckedPdf& pdf, RuleReport& report) {
    const ContentUse& use = pdf.content_use();
    FontChecker checker(pdf, report);
    for (const auto& entry : use.fonts) {
        // The try block sits inside the loop so that the next font is still checked; results
        // already reported for the failing font remain.
        try {
            checker.check(entry.second);
        } catch (const std::exception&) {
            // qpdf could not read a part of this font; the file-structure rules judge that.
        }
    }
}

}  // namespace pravel
