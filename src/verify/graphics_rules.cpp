/*
 * Judges a PDF's colour, graphics state, transparency and optional content against PDF/A rules and
 * passes the verdicts to a RuleReport. check_graphics is the entry point: it takes the facts
 * collected by the content walk (ContentUse) and runs the groups of checks one after another. The
 * output intent is read first, because the device colour and page transparency checks depend on
 * whether one exists and how many components its profile has. Rule numbers differ between part 1
 * and the later parts, so checks choose an identifier or a whole branch by profile_part. PDF/UA
 * profiles leave before any check runs.
 */
#include <cmath>
#include <set>

#include "verify/content_walk.h"
#include "verify/rule_choice.h"
#include "verify/rule_groups.h"
#include "verify/xobject_rules.h"

namespace pravel {

namespace {

// What the file's PDF/A output intent gives the colour rules.
struct OutputIntent {
    // True once an intent with S GTS_PDFA1 is found, even if its profile cannot be read.
    // components then stays 0, which satisfies the gray rule but neither the RGB nor the CMYK one.
    bool present = false;
    int components = 0;  // of its destination profile; 0 when it has none that can be read
};

// Keeps the place where the walk met the object and adds the object's own location if it is
// indirect; a direct object has no number of its own to point to.
std::string object_where(QPDFObjectHandle object, const std::string& where) {
    return object.isIndirect() ? where + ", " + CheckedPdf::where(object) : where;
}

// False for anything that is no dictionary, so callers may pass the result of getKey untested, as
// the Group checks do.
bool name_is(QPDFObjectHandle object, const char* key, const char* value) {
    return object.isDictionary() && object.getKey(key).isNameAndEquals(value);
}

// Reads the ICC header by fixed offsets: the device class is the four characters at 12, the colour
// space the four at 16. Both tests ask for the whole 128-byte header first, so shorter data fails
// the rule instead of being read past its end. The parts share the condition and differ in the
// identifier.
void check_intent_profile(Profile profile, QPDFObjectHandle intent, RuleReport& report) {
    QPDFObjectHandle destination = intent.getKey("/DestOutputProfile");
    const std::string data = stream_bytes(destination);
    const std::string where = CheckedPdf::where(intent);
    const bool class_ok = data.size() >= 128 &&
                          (data.compare(12, 4, "prtr") == 0 || data.compare(12, 4, "mntr") == 0);
    // ICC signatures are padded to four characters, hence the blank in "RGB "; without it the
    // comparison with four bytes could not match.
    const bool space_ok = data.size() >= 128 &&
                          (data.compare(16, 4, "GRAY") == 0 || data.compare(16, 4, "RGB ") == 0 ||
                           data.compare(16, 4, "CMYK") == 0);
    if (profile_part(profile) == 1) {
        judge(report, "6.2.2-1", icc_components(data) > 0 && class_ok && space_ok,
              "a PDF/A output intent carries a printer or monitor ICC profile of Gray, RGB or CMYK",
              where);
        return;
    }
    judge(report, "6.2.3-1", icc_components(data) > 0 && class_ok && space_ok,
          "the output profile is a printer or monitor profile of Gray, RGB or CMYK", where);
}

// Returns what the first GTS_PDFA1 intent offers. The rules on destination profiles cover other
// intents too, so the loop goes on after that one is found. Without an OutputIntents array the
// result has present false.
OutputIntent check_output_intents(const CheckedPdf& pdf, RuleReport& report) {
    const Profile profile = report.profile();
    OutputIntent found;
    if (is_pdfua(profile)) return found;
    QPDFObjectHandle intents = pdf.catalog().getKey("/OutputIntents");
    if (!intents.isArray()) return found;
    const bool part_one = profile_part(profile) == 1;
    // Starts uninitialised, which is why isInitialized is asked before isNull below.
    QPDFObjectHandle first_destination;
    for (QPDFObjectHandle intent : intents.aitems()) {
        if (!intent.isDictionary()) continue;
        QPDFObjectHandle destination = intent.getKey("/DestOutputProfile");
        if (!destination.isNull()) {
            if (first_destination.isInitialized() && !first_destination.isNull()) {
                // The first destination is the reference, and identity counts, not content: two
                // equal copies of a profile stored as objects 7 and 9 fail.
                judge(report, part_one ? "6.2.2-2" : "6.2.3-2",
                      destination.getObjGen() == first_destination.getObjGen(),
                      "every output intent's destination profile is the same object",
                      CheckedPdf::where(intent));
            } else {
                first_destination = destination;
            }
        }
        if (!part_one) {
            judge(report, "6.2.3-3", !intent.hasKey("/DestOutputProfileRef"),
                  "no output intent refers to an outside profile", CheckedPdf::where(intent));
        }
        // The rules above must come before this line, because it skips intents of other kinds and
        // any further GTS_PDFA1 intent. Only the first of those has its profile judged by
        // check_intent_profile.
        if (!intent.getKey("/S").isNameAndEquals("/GTS_PDFA1") || found.present) continue;
        found.present = true;
        found.components = icc_components(stream_bytes(destination));
        check_intent_profile(profile, intent, report);
    }
    return found;
}

// What each device space needs: an output intent of its components (any for gray), or the
// Default space that replaces it.
struct DeviceSpaceRule {
    DeviceFamily family;
    const char* part_one_rule;
    const char* later_rule;
    int components;  // 0: any output intent
    const char* description;
    const char* name;
};

// check_device_colours looks rows up by family, so a family without a row would get no verdict.
// The first identifier is that of part 1, the second that of the later parts.
constexpr DeviceSpaceRule kDeviceSpaceRules[] = {
    {DeviceFamily::rgb, "6.2.3.3-1", "6.2.4.3-2", 3,
     "DeviceRGB is used only with an RGB output intent or a DefaultRGB space", "DeviceRGB"},
    {DeviceFamily::cmyk, "6.2.3.3-2", "6.2.4.3-3", 4,
     "DeviceCMYK is used only with a CMYK output intent or a DefaultCMYK space", "DeviceCMYK"},
    {DeviceFamily::gray, "6.2.3.3-3", "6.2.4.3-4", 0,
     "DeviceGray is used only with an output intent or a DefaultGray space", "DeviceGray"},
};

void check_device_colours(const ContentUse& use, const OutputIntent& intent, RuleReport& report) {
    const Profile profile = report.profile();
    if (is_pdfua(profile)) return;
    const bool part_one = profile_part(profile) == 1;
    for (const DeviceColourUse& colour : use.device_colours) {
        for (const DeviceSpaceRule& rule : kDeviceSpaceRules) {
            if (rule.family != colour.family) continue;
            // With an RGB intent (components 3) DeviceRGB passes, DeviceCMYK fails as 3 is not 4,
            // and DeviceGray passes because its 0 asks only for an intent. Without an intent
            // components is 0, which equals neither 3 nor 4.
            const bool intent_fits =
                rule.components == 0 ? intent.present : intent.components == rule.components;
            // A Default space replaces the device space it names, so the device space is not used.
            judge(report, part_one ? rule.part_one_rule : rule.later_rule,
                  colour.default_set || intent_fits, rule.description,
                  colour.where + ": " + rule.name);
        }
    }
}

// Compares the profile behind an ICCBased array with the N of its stream dictionary. It assumes a
// PDF/A profile, since check_colour_spaces has already turned PDF/UA away.
void check_icc_space(QPDFObjectHandle space, Profile profile, RuleReport& report) {
    QPDFObjectHandle stream = space.getArrayItem(1);
    // The profile stream is the more exact place to report; the array serves only if its second
    // item is no stream.
    const std::string where = CheckedPdf::where(stream.isStream() ? stream : space);
    const std::string data = stream_bytes(stream);
    const int components = icc_components(data);
    QPDFObjectHandle declared =
        stream.isStream() ? stream.getDict().getKey("/N") : QPDFObjectHandle::newNull();
    // A missing or non-integer N becomes 0, which no readable profile matches.
    const long long n = declared.isInteger() ? declared.getIntValue() : 0;
    if (profile_part(profile) == 1) {
        judge(report, "6.2.3.2-1", components > 0,
              "an ICCBased colour space embeds a readable ICC profile", where);
        // An unreadable profile passes here because the rule before has already failed it, so one
        // defect gives one failure. For a profile of 3 components, N 3 passes and N 4 fails.
        judge(report, "6.2.3.2-2",
              components == 0 || ((n == 1 || n == 3 || n == 4) && n == components),
              "an ICCBased space's N is 1, 3 or 4 and matches its profile", where);
        return;
    }
    // Byte 8 of an ICC header is the major version. The cast keeps a byte above 127 from turning
    // negative where char is signed. A header cut short gives 0, which is outside the range 2 to
    // 4.
    const int major = data.size() >= 128 ? static_cast<unsigned char>(data[8]) : 0;
    // components > 0 is needed besides the equality: without it, 0 components and a missing N
    // would count as a match.
    judge(report, "6.2.4.2-1", components > 0 && major >= 2 && major <= 4 && n == components,
          "an ICCBased space's profile is an ICC profile of version 2 to 4 with N components",
          where);
}

// Colour spaces compare as objects, not by whether they are direct or compressed.
std::string object_key(QPDFObjectHandle object) {
    // The entries that describe only the encoding are dropped, since they would set apart two
    // streams that differ only in compression. The removal works on a shallow copy because the
    // document's own dictionary must stay as it is.
    if (object.isStream()) {
        QPDFObjectHandle dictionary = object.getDict().shallowCopy();
        for (const char* key : {"/Length", "/Filter", "/DecodeParms"}) dictionary.removeKey(key);
        return dictionary.unparseResolved() + stream_bytes(object);
    }
    // Writes out the object itself even if it is indirect; plain unparse would give its reference,
    // and equal objects under different numbers would look different.
    return object.unparseResolved();
}

// Separation spaces are compared with each other across the whole document, while a DeviceN space
// is judged on its own.
void check_spot_colours(const ContentUse& use, RuleReport& report) {
    // Maps a colorant name to the key of the first Separation space seen with it.
    std::map<std::string, std::string> separations;
    for (QPDFObjectHandle space : use.colour_spaces) {
        const std::string kind = space.getArrayItem(0).getName();
        const std::string where = CheckedPdf::where(space);
        if (kind == "/Separation" && space.getArrayNItems() >= 4 &&
            space.getArrayItem(1).isName()) {
            const std::string key =
                object_key(space.getArrayItem(2)) + "|" + object_key(space.getArrayItem(3));
            // emplace leaves an existing entry alone, so the first space of a name sets the
            // reference and passes against itself. Three spaces of one name with keys A, B and A
            // give pass, fail, pass.
            auto known = separations.emplace(space.getArrayItem(1).getName(), key);
            judge(report, "6.2.4.4-2", known.first->second == key,
                  "Separation spaces of the same name share alternate space and tint transform",
                  where + ": " + space.getArrayItem(1).getName());
        } else if (kind == "/DeviceN" && space.getArrayItem(1).isArray()) {
            // The attributes dictionary is the optional fifth item of a DeviceN array. Without it,
            // or without Colorants in it, the spot names below fail.
            QPDFObjectHandle attributes = space.getArrayItem(4);
            QPDFObjectHandle colorants = attributes.isDictionary() ? attributes.getKey("/Colorants")
                                                                   : QPDFObjectHandle::newNull();
            static const std::set<std::string> process = {"/None", "/Cyan", "/Magenta", "/Yellow",
                                                          "/Black"};
            for (QPDFObjectHandle name : space.getArrayItem(1).aitems()) {
                // None and the four process names need no Colorants entry, and items that are no
                // names are passed over.
                if (!name.isName() || process.count(name.getName()) != 0) continue;
                judge(report, "6.2.4.4-1",
                      colorants.isDictionary() && colorants.hasKey(name.getName()),
                      "every spot colour of a DeviceN space has a Colorants entry",
                      where + ": " + name.getName());
            }
        }
    }
}

// ICCBased spaces are judged in each PDF/A part, though by different rules; the spot colour and
// overprint rules apply only to the later parts.
void check_colour_spaces(const ContentUse& use, RuleReport& report) {
    const Profile profile = report.profile();
    if (is_pdfua(profile)) return;
    for (QPDFObjectHandle space : use.colour_spaces) {
        if (space.getArrayItem(0).isNameAndEquals("/ICCBased")) {
            check_icc_space(space, profile, report);
        }
    }
    if (profile_part(profile) == 1) return;
    check_spot_colours(use, report);
    // A recorded place is a failure in itself, so nothing is left to test here.
    for (const std::string& where : use.overprint_mode_one) {
        report.failed("6.2.4.2-2", "ICCBased CMYK is not painted with overprint mode 1",
                      where + ": overprint on with OPM 1");
    }
    // With no recorded place the loop reports nothing, so the rule is entered as checked here.
    if (use.overprint_mode_one.empty()) report.checked("6.2.4.2-2");
}

// Names are compared with their leading slash, the form QPDF's getName returns: "/Perceptual" is
// valid, "Perceptual" is not.
bool valid_intent(const std::string& intent) {
    return intent == "/RelativeColorimetric" || intent == "/AbsoluteColorimetric" ||
           intent == "/Perceptual" || intent == "/Saturation";
}

void check_content_operators(const ContentUse& use, RuleReport& report) {
    const Profile profile = report.profile();
    if (is_pdfua(profile)) return;
    const bool part_one = profile_part(profile) == 1;
    const char* operators = part_one ? "6.2.10-1" : "6.2.2-1";
    // Entered before the loop, so that the rule is on record even if no content stream offends.
    // The intent and Resources rules below follow the same pattern.
    report.checked(operators);
    for (const std::string& where : use.undefined_operators) {
        report.failed(operators, "content streams use only the operators PDF defines", where);
    }
    const char* intents = part_one ? "6.2.9-1" : "6.2.6-1";
    report.checked(intents);
    // first is the intent's name, second the place where it was used.
    for (const auto& intent : use.intents) {
        judge(report, intents, valid_intent(intent.first),
              "a rendering intent is one of the four PDF defines",
              intent.second + ": " + intent.first);
    }
    if (part_one) return;
    report.checked("6.2.2-2");
    for (const std::string& where : use.resources_missing) {
        report.failed("6.2.2-2", "a content stream that names resources has a Resources dictionary",
                      where);
    }
}

// Tells whether CA or ca leaves painting opaque. An absent key arrives as null, is no number and
// so counts as 1. The tolerance allows for rounding: 0.9999999 passes, 0.999 does not.
bool is_one(QPDFObjectHandle number) {
    return !number.isNumber() || std::fabs(number.getNumericValue() - 1.0) < 1e-6;
}

// Soft masks, blend modes and alpha are restricted here to values that have no transparent effect.
// A graphics state with none of the keys passes throughout, because absence is accepted by each
// rule.
void check_part_one_gstate(QPDFObjectHandle gstate, const std::string& where, RuleReport& report) {
    judge(report, "6.2.8-1", !gstate.hasKey("/TR"), "an ExtGState has no TR", where);
    judge(report, "6.2.8-2", !gstate.hasKey("/TR2") || name_is(gstate, "/TR2", "/Default"),
          "an ExtGState's TR2 is Default", where);
    judge(report, "6.4-1", !gstate.hasKey("/SMask") || name_is(gstate, "/SMask", "/None"),
          "an ExtGState's SMask is None", where);
    QPDFObjectHandle blend = gstate.getKey("/BM");
    // Of an array only the first name is judged, so one that starts with Normal passes whatever
    // follows. gstate_is_transparent reads BM the same way; keep the two in step.
    if (blend.isArray() && blend.getArrayNItems() > 0) blend = blend.getArrayItem(0);
    judge(
        report, "6.4-4",
        blend.isNull() || blend.isNameAndEquals("/Normal") || blend.isNameAndEquals("/Compatible"),
        "an ExtGState's blend mode is Normal or Compatible", where);
    judge(report, "6.4-5", is_one(gstate.getKey("/CA")), "an ExtGState's CA is 1.0", where);
    judge(report, "6.4-6", is_one(gstate.getKey("/ca")), "an ExtGState's ca is 1.0", where);
}

// Unlike the part 1 check, this looks at the whole array: one unknown name after a known one, as
// in Multiply followed by Foo, makes it invalid.
bool valid_blend(QPDFObjectHandle blend) {
    static const std::set<std::string> modes = {
        "/Normal",    "/Compatible", "/Multiply",   "/Screen",    "/Overlay",   "/Darken",
        "/Lighten",   "/ColorDodge", "/ColorBurn",  "/HardLight", "/SoftLight", "/Difference",
        "/Exclusion", "/Hue",        "/Saturation", "/Color",     "/Luminosity"};
    if (blend.isName()) return modes.count(blend.getName()) != 0;
    if (!blend.isArray()) return false;
    for (QPDFObjectHandle mode : blend.aitems()) {
        if (!mode.isName() || modes.count(mode.getName()) == 0) return false;
    }
    return true;
}

// Judges a halftone and, for type 5, the halftones of its colorants by recursion. depth is 0 for
// the halftone that the ExtGState itself names.
void check_halftone(QPDFObjectHandle halftone, const std::string& where, int depth,
                    RuleReport& report) {
    // Ends the recursion if a type 5 halftone contains itself; depths 0 to 4 are judged.
    if (depth > 4) return;
    // Some halftones are streams, whose keys sit in the stream dictionary. HT may also be a name,
    // which is no dictionary and ends the check.
    QPDFObjectHandle dictionary = halftone.isStream() ? halftone.getDict() : halftone;
    if (!dictionary.isDictionary()) return;
    QPDFObjectHandle type = dictionary.getKey("/HalftoneType");
    // A missing or non-integer type becomes 0 and fails the next rule.
    const long long value = type.isInteger() ? type.getIntValue() : 0;
    judge(report, "6.2.5-4", value == 1 || value == 5, "a halftone's type is 1 or 5", where);
    judge(report, "6.2.5-5", !dictionary.hasKey("/HalftoneName"), "a halftone has no HalftoneName",
          where);
    // Only the outermost halftone is judged here. For a nested one the answer depends on its
    // colorant's name, which the loop below knows.
    if (depth == 0) {
        judge(report, "6.2.5-6", !dictionary.hasKey("/TransferFunction"),
              "a halftone has a TransferFunction only for a non-primary colorant", where);
    }
    if (value != 5) return;
    static const std::set<std::string> primaries = {
        "/Cyan", "/Magenta", "/Yellow", "/Black", "/Red", "/Green", "/Blue", "/Gray", "/Default"};
    // Entries such as HalftoneType are no dictionaries and are skipped; the dictionaries and
    // streams that remain are taken as halftones keyed by colorant.
    for (auto& entry : dictionary.ditems()) {
        QPDFObjectHandle component =
            entry.second.isStream() ? entry.second.getDict() : entry.second;
        if (!component.isDictionary()) continue;
        const bool primary = primaries.count(entry.first) != 0;
        // The rule works in both directions: Cyan passes only without a TransferFunction, a spot
        // colour such as Orange only with one.
        judge(report, "6.2.5-6", component.hasKey("/TransferFunction") != primary,
              "a halftone has a TransferFunction only for a non-primary colorant",
              where + ": " + entry.first);
        check_halftone(entry.second, where, depth + 1, report);
    }
}

void check_ext_gstates(const ContentUse& use, RuleReport& report) {
    const Profile profile = report.profile();
    if (is_pdfua(profile)) return;
    const bool part_one = profile_part(profile) == 1;
    for (const auto& entry : use.ext_gstates) {
        QPDFObjectHandle gstate = entry.first;
        const std::string where = object_where(gstate, entry.second);
        // Judged before the branch on the part, because the rule holds in part 1 as well, under
        // another number.
        if (gstate.getKey("/RI").isName()) {
            judge(report, part_one ? "6.2.9-1" : "6.2.6-1",
                  valid_intent(gstate.getKey("/RI").getName()),
                  "a rendering intent is one of the four PDF defines", where);
        }
        if (part_one) {
            check_part_one_gstate(gstate, where, report);
            continue;
        }
        judge(report, "6.2.5-1", !gstate.hasKey("/TR"), "an ExtGState has no TR", where);
        judge(report, "6.2.5-2", !gstate.hasKey("/TR2") || name_is(gstate, "/TR2", "/Default"),
              "an ExtGState's TR2 is Default", where);
        judge(report, "6.2.5-3", !gstate.hasKey("/HTP"), "an ExtGState has no HTP", where);
        if (gstate.hasKey("/HT")) check_halftone(gstate.getKey("/HT"), where, 0, report);
        // An absent BM must not reach valid_blend, which returns false for null.
        if (gstate.hasKey("/BM")) {
            judge(report, "6.2.10-1", valid_blend(gstate.getKey("/BM")),
                  "a blend mode is one PDF defines", where);
        }
    }
}

// Where the walk first met an object, as the page it was on.
bool on_page(const std::string& where, const std::string& page) {
    // A bare prefix test would not do: if the label were "page 1", it would also match "page 12".
    // The label must end the string or be followed by the comma that sets off further detail.
    return where.compare(0, page.size(), page) == 0 &&
           (where.size() == page.size() || where[page.size()] == ',');
}

// Reads the same keys as the part 1 transparency rules, but to classify the state, not to judge
// it. An SMask of None is a name, no dictionary, and so does not count.
bool gstate_is_transparent(QPDFObjectHandle gstate) {
    QPDFObjectHandle blend = gstate.getKey("/BM");
    if (blend.isArray() && blend.getArrayNItems() > 0) blend = blend.getArrayItem(0);
    return gstate.getKey("/SMask").isDictionary() || !is_one(gstate.getKey("/CA")) ||
           !is_one(gstate.getKey("/ca")) ||
           (blend.isName() && !blend.isNameAndEquals("/Normal") &&
            !blend.isNameAndEquals("/Compatible"));
}

// One of three signs suffices: a soft mask image, mask data inside the image's own data, or a
// transparency group.
bool xobject_is_transparent(QPDFObjectHandle xobject) {
    QPDFObjectHandle dictionary = xobject.getDict();
    QPDFObjectHandle in_data = dictionary.getKey("/SMaskInData");
    return dictionary.getKey("/SMask").isStream() ||
           (in_data.isInteger() && in_data.getIntValue() > 0) ||
           name_is(dictionary.getKey("/Group"), "/S", "/Transparency");
}

// Part 1 forbids transparency groups; the later parts let a page with transparency go without
// an output intent only if its group names the blending colour space.
void check_page_transparency(const CheckedPdf& pdf, const ContentUse& use,
                             const OutputIntent& intent, RuleReport& report) {
    const bool part_one = profile_part(report.profile()) == 1;
    for (std::size_t index = 0; index < pdf.pages().size(); ++index) {
        QPDFObjectHandle page = pdf.pages()[index];
        QPDFObjectHandle group = page.getKey("/Group");
        const std::string where = CheckedPdf::page_where(index);
        if (part_one) {
            judge(report, "6.4-3", !name_is(group, "/S", "/Transparency"),
                  "no page or form has a transparency group", where);
            continue;
        }
        // The rule concerns only files without an output intent, so the search for transparency is
        // spared otherwise.
        if (intent.present) continue;
        bool transparent = name_is(group, "/S", "/Transparency");
        // The page's own Group may show nothing, so the graphics states and XObjects recorded for
        // the page are searched as well. Once transparent is true, the || keeps further objects
        // from being examined.
        for (const auto& entry : use.ext_gstates) {
            transparent =
                transparent || (on_page(entry.second, where) && gstate_is_transparent(entry.first));
        }
        for (const auto& entry : use.xobjects) {
            transparent = transparent ||
                          (on_page(entry.second, where) && xobject_is_transparent(entry.first));
        }
        if (!transparent) continue;
        judge(report, "6.2.10-2", group.isDictionary() && group.hasKey("/CS"),
              "a page with transparency and no output intent names its blending colour space",
              where);
    }
}

// Gathers the object numbers of groups from a possibly nested array; labels and other items are
// ignored. An array of A and an inner array of B and C gives A, B and C, and a group listed twice
// counts once. Depth is bounded because an array may contain itself.
void collect_groups(QPDFObjectHandle order, std::set<QPDFObjGen>& groups, int depth) {
    if (depth > 16 || !order.isArray()) return;
    for (QPDFObjectHandle item : order.aitems()) {
        if (item.isArray()) {
            collect_groups(item, groups, depth + 1);
        } else if (item.isDictionary()) {
            groups.insert(item.getObjGen());
        }
    }
}

// names is shared by the calls from check_optional_content, so a Name used in D and again in
// Configs fails at its second use.
void check_configuration(QPDFObjectHandle config, const std::set<QPDFObjGen>& groups,
                         std::set<std::string>& names, RuleReport& report) {
    const std::string where = CheckedPdf::where(config);
    QPDFObjectHandle name = config.getKey("/Name");
    judge(report, "6.9-1", name.isString(), "an optional content configuration has a Name", where);
    if (name.isString()) {
        judge(report, "6.9-2", names.insert(name.getUTF8Value()).second,
              "optional content configurations have distinct names", where);
    }
    if (config.hasKey("/Order")) {
        std::set<QPDFObjGen> listed;
        collect_groups(config.getKey("/Order"), listed, 0);
        // Set equality works both ways: with groups A and B, an Order of A alone fails, and so
        // does one that adds a further group C. Sequence does not matter, and a configuration
        // without Order gets no verdict on this rule.
        judge(report, "6.9-3", listed == groups,
              "an optional content configuration's Order lists every group", where);
    }
    judge(report, "6.9-4", !config.hasKey("/AS"), "an optional content configuration has no AS",
          where);
}

void check_optional_content(const CheckedPdf& pdf, RuleReport& report) {
    if (profile_part(report.profile()) == 1) return;
    QPDFObjectHandle properties = pdf.catalog().getKey("/OCProperties");
    if (!properties.isDictionary()) return;
    std::set<QPDFObjGen> groups;
    collect_groups(properties.getKey("/OCGs"), groups, 0);
    std::set<std::string> names;
    if (properties.getKey("/D").isDictionary()) {
        check_configuration(properties.getKey("/D"), groups, names, report);
    }
    QPDFObjectHandle configs = properties.getKey("/Configs");
    if (!configs.isArray()) return;
    for (QPDFObjectHandle config : configs.aitems()) {
        if (config.isDictionary()) check_configuration(config, groups, names, report);
    }
}

}  // namespace

void check_graphics(const CheckedPdf& pdf, RuleReport& report) {
    // The calls below rely on this return: check_page_transparency and check_optional_content do
    // not test for PDF/UA themselves.
    if (is_pdfua(report.profile())) return;
    const ContentUse& use = pdf.content_use();
    const OutputIntent intent = check_output_intents(pdf, report);
    check_device_colours(use, intent, report);
    check_colour_spaces(use, report);
    check_content_operators(use, report);
    check_ext_gstates(use, report);
    check_xobjects(use, report);
    check_page_transparency(pdf, use, intent, report);
    check_optional_content(pdf, report);
}

}  // namespace pravel
