/*
 * Judges the interactive side of a PDF: actions, annotations, form fields, outlines and, for
 * PDF/UA, media clips and reference XObjects. check_interactive starts at the catalog and goes on
 * to outlines, pages and the form, choosing rules by part_one, later_part and is_pdfua. One
 * ActionChecker is handed through these walks, so an indirect action reachable from several places
 * is judged once, under the place that reached it first. Visited sets and depth limits bound the
 * walks, since a file's references may form loops. Embedded files and PDF/UA optional content are
 * left to functions of the interactive namespace.
 */
#include <set>
#include <string>
#include <vector>

#include "verify/content_walk.h"
#include "verify/interactive_checks.h"
#include "verify/rule_choice.h"
#include "verify/rule_groups.h"

namespace pravel {

namespace {

// How deep action chains (Next) and field trees are followed: a malformed file may loop.
constexpr int kMaxDepth = 64;

// This and later_part are both false for PDF/UA, so a check guarded by either needs no further
// test. The reverse does not hold: !part_one alone may still mean PDF/UA.
bool part_one(Profile profile) { return !is_pdfua(profile) && profile_part(profile) == 1; }
bool later_part(Profile profile) { return !is_pdfua(profile) && profile_part(profile) > 1; }

// Returns an empty string if the object is no dictionary, or if the key is absent or holds no
// name. The default handle is uninitialised, hence isInitialized before isName.
std::string name_of(QPDFObjectHandle object, const char* key) {
    QPDFObjectHandle value = object.isDictionary() ? object.getKey(key) : QPDFObjectHandle();
    return value.isInitialized() && value.isName() ? value.getName() : std::string();
}

// A direct object has no number to report, so the caller's description of its surroundings is used
// instead.
std::string place(QPDFObjectHandle object, const std::string& fallback) {
    return object.isIndirect() ? CheckedPdf::where(object) : fallback;
}

// A subtype outside this set is refused in each PDF/A part by annotation_type_allowed. That
// includes an absent Subtype, for which name_of gives an empty string.
bool known_annotation(const std::string& subtype) {
    static const std::set<std::string> kKnown = {
        "/Text",    "/Link",     "/FreeText",  "/Line",        "/Square",         "/Circle",
        "/Polygon", "/PolyLine", "/Highlight", "/Underline",   "/Squiggly",       "/StrikeOut",
        "/Stamp",   "/Caret",    "/Ink",       "/Popup",       "/FileAttachment", "/Sound",
        "/Movie",   "/Widget",   "/Screen",    "/PrinterMark", "/TrapNet",        "/Watermark",
        "/3D",      "/Redact"};
    return kKnown.count(subtype) != 0;
}

bool annotation_type_allowed(Profile profile, const std::string& subtype) {
    if (!known_annotation(subtype)) return false;
    // Both sets list exclusions from the known types. FileAttachment and Redact are refused in
    // part 1 only; Sound, Movie, Screen and 3D are refused in the later parts too.
    if (part_one(profile)) {
        static const std::set<std::string> kPartOne = {"/FileAttachment", "/Sound", "/Movie",
                                                       "/Screen",         "/3D",    "/Redact"};
        return kPartOne.count(subtype) == 0;
    }
    static const std::set<std::string> kLater = {"/3D", "/Sound", "/Screen", "/Movie"};
    return kLater.count(subtype) == 0;
}

// True only for a Rect of four numbers whose opposite corners coincide: 10 20 10 20 has no area,
// while 10 20 10 50, a mere line, does not qualify. A malformed Rect gives false, so the
// annotation stays subject to the appearance rule.
bool zero_area(QPDFObjectHandle annotation) {
    QPDFObjectHandle rect = annotation.getKey("/Rect");
    if (!rect.isArray() || rect.getArrayNItems() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = rect.getArrayItem(i);
        if (!item.isNumber()) return false;
        v[i] = item.getNumericValue();
    }
    return v[0] == v[2] && v[1] == v[3];
}

// The field's type, inherited from its parents.
std::string field_type(QPDFObjectHandle field) {
    // FT may stand on an ancestor only, so the Parent chain is climbed until a type is found. The
    // bound ends a chain that loops; an empty result means no type was found.
    for (int depth = 0; depth < kMaxDepth && field.isDictionary(); ++depth) {
        const std::string type = name_of(field, "/FT");
        if (!type.empty()) return type;
        field = field.getKey("/Parent");
    }
    return {};
}

// F is a bit field: 1 is Invisible, 2 Hidden, 4 Print, 32 NoView and 256 ToggleNoView. F 4 passes.
// F 6 fails, as Hidden is set besides Print. F 260 (256 + 4) passes in part 1 and fails in the
// later parts.
void check_flags(Profile profile, QPDFObjectHandle annotation, const std::string& subtype,
                 const std::string& where, RuleReport& report) {
    QPDFObjectHandle flags = annotation.getKey("/F");
    const long long f = flags.isInteger() ? flags.getIntValue() : 0;
    const bool print_only = (f & 4) != 0 && (f & (1 | 2 | 32)) == 0;
    if (part_one(profile)) {
        report.require(flags.isInteger() && print_only, "6.5.3-2",
                       "every annotation has the F key with Print set and Hidden, Invisible "
                       "and NoView clear",
                       where);
        return;
    }
    if (is_pdfua(profile)) return;
    if (subtype != "/Popup") {
        report.require(flags.isInteger(), "6.3.2-1", "every annotation but a Popup has the F key",
                       where);
    }
    // A missing F has already been dealt with by the rule above, so this one judges only flags
    // that exist, those of a Popup included.
    if (flags.isInteger()) {
        report.require(print_only && (f & 256) == 0, "6.3.2-2",
                       "an annotation's flags set Print and clear Hidden, Invisible, "
                       "ToggleNoView and NoView",
                       where);
    }
}

// Whether an appearance is required depends on the part and the subtype, but one that exists is
// judged by the same conditions in each PDF/A part.
void check_appearance(Profile profile, QPDFObjectHandle annotation, const std::string& subtype,
                      const std::string& where, RuleReport& report) {
    if (is_pdfua(profile)) return;
    const bool one = part_one(profile);
    QPDFObjectHandle ap = annotation.getKey("/AP");
    if (!one && subtype != "/Popup" && subtype != "/Link" && !zero_area(annotation)) {
        report.require(ap.isDictionary(), "6.3.3-1",
                       "every annotation but a Popup, a Link or one of no area has an "
                       "appearance dictionary",
                       where);
    }
    if (!ap.isDictionary()) return;
    // Starting from hasKey makes a dictionary without N fail. Any other key, such as D beside N,
    // then clears the flag for good.
    bool only_n = ap.hasKey("/N");
    for (const auto& key : ap.getKeys()) only_n = only_n && key == "/N";
    report.require(only_n, one ? "6.5.3-4" : "6.3.3-2",
                   "an appearance dictionary has the N key only", where);
    QPDFObjectHandle normal = ap.getKey("/N");
    if (normal.isNull()) return;
    // A widget may leave FT to its parent field, so the type is looked up through field_type and
    // not on the annotation alone.
    const bool button = subtype == "/Widget" && field_type(annotation) == "/Btn";
    if (button) {
        report.require(normal.isDictionary() && !normal.isStream(), one ? "6.5.3-5" : "6.3.3-3",
                       "a button's normal appearance is a subdictionary of states", where);
    } else {
        report.require(normal.isStream(), one ? "6.5.3-6" : "6.3.3-4",
                       "an annotation's normal appearance is a stream", where);
    }
}

void check_ua_annotation(QPDFObjectHandle annotation, const std::string& subtype,
                         const std::string& where, RuleReport& report) {
    report.require(subtype != "/TrapNet", "7.18.2-1", "no annotation is a TrapNet annotation",
                   where);
    if (subtype == "/Link") {
        QPDFObjectHandle contents = annotation.getKey("/Contents");
        // An empty string describes nothing, so it fails like an absent one.
        report.require(contents.isString() && !contents.getUTF8Value().empty(), "7.18.5-2",
                       "a link has an alternate description in its Contents key", where);
    }
}

// Follows action chains and judges the types of the actions in them. The visited set lasts as long
// as the object, so a second instance would judge shared actions again. The RuleReport is held by
// reference and must outlive the checker.
class ActionChecker {
  public:
    explicit ActionChecker(RuleReport& report) : m_report(report) {}

    // Checks `action` and every action its Next entry chains to.
    void check(QPDFObjectHandle action, const std::string& where, int depth = 0) {
        // An absent action arrives as null and ends here, so callers can pass the result of getKey
        // untested.
        if (depth > kMaxDepth || !action.isDictionary()) return;
        // The action is marked before its Next is followed; otherwise one whose Next leads back to
        // it would be judged again at each level down to the depth limit.
        if (action.isIndirect() && !m_seen.insert(action.getObjGen()).second) return;
        const Profile profile = m_report.profile();
        const std::string type = name_of(action, "/S");
        if (!is_pdfua(profile)) {
            judge(m_report, part_one(profile) ? "6.6.1-1" : "6.5.1-1", allowed(profile, type),
                  "no action is of a forbidden type", place(action, where) + ": " + type);
            if (type == "/Named") {
                // An absent N gives an empty name, which is none of the four and fails.
                const std::string named = name_of(action, "/N");
                m_report.require(named == "/NextPage" || named == "/PrevPage" ||
                                     named == "/FirstPage" || named == "/LastPage",
                                 part_one(profile) ? "6.6.1-2" : "6.5.1-2",
                                 "a named action is NextPage, PrevPage, FirstPage or LastPage",
                                 place(action, where) + ": " + named);
            }
        }
        QPDFObjectHandle next = action.getKey("/Next");
        // Next is a single action or an array of them. where is handed on unchanged, so a direct
        // action further down is reported at the place the chain started from.
        if (next.isArray()) {
            for (QPDFObjectHandle item : next.aitems()) check(item, where, depth + 1);
        } else {
            check(next, where, depth + 1);
        }
    }

  private:
    // kForbidden holds in each PDF/A part, kLater only after part 1: Launch fails everywhere,
    // while Rendition passes in part 1 and fails in the later parts.
    static bool allowed(Profile profile, const std::string& type) {
        static const std::set<std::string> kForbidden = {"/Launch",     "/Sound",      "/Movie",
                                                         "/ResetForm",  "/ImportData", "/Hide",
                                                         "/JavaScript", "/SetState",   "/NOP"};
        static const std::set<std::string> kLater = {"/SetOCGState", "/Rendition", "/Trans",
                                                     "/GoTo3DView"};
        if (kForbidden.count(type) != 0) return false;
        return part_one(profile) || kLater.count(type) == 0;
    }

    RuleReport& m_report;
    // Holds indirect actions only. Direct objects share the number 0 0 in QPDF, so the second one
    // would be taken for visited.
    std::set<QPDFObjGen> m_seen;
};

// Applies the rules for one annotation and then passes its actions on to the checker. rgb_intent
// has a meaning for part 1 only; check_pages leaves it false for other profiles.
void check_annotation(QPDFObjectHandle annotation, std::size_t page, bool rgb_intent,
                      ActionChecker& actions, RuleReport& report) {
    const Profile profile = report.profile();
    const std::string subtype = name_of(annotation, "/Subtype");
    const std::string where = place(annotation, CheckedPdf::page_where(page));
    if (!is_pdfua(profile)) {
        report.require(annotation_type_allowed(profile, subtype),
                       part_one(profile) ? "6.5.2-1" : "6.3.1-1",
                       "every annotation is of a type the part permits", where + ": " + subtype);
    }
    if (part_one(profile) && (annotation.hasKey("/C") || annotation.hasKey("/IC"))) {
        report.require(rgb_intent, "6.5.3-3",
                       "an annotation has colours (C, IC) only under an RGB output intent", where);
    }
    if (part_one(profile)) {
        QPDFObjectHandle ca = annotation.getKey("/CA");
        // An absent CA passes; a present one must be a number equal to 1.0, so 0.5 fails.
        report.require(ca.isNull() || (ca.isNumber() && ca.getNumericValue() == 1.0), "6.5.3-1",
                       "an annotation's CA is 1.0", where);
    }
    check_flags(profile, annotation, subtype, where, report);
    check_appearance(profile, annotation, subtype, where, report);
    if (is_pdfua(profile)) check_ua_annotation(annotation, subtype, where, report);
    const bool widget = subtype == "/Widget";
    // Needed because check_appearance does not ask for an AP in part 1; there, only widgets must
    // have one.
    if (widget && part_one(profile)) {
        report.require(annotation.getKey("/AP").isDictionary(), "6.9-2",
                       "every form field's widget has an appearance dictionary", where);
    }
    // Part 1 numbers the two prohibitions separately, while the later parts use one identifier for
    // both.
    if (widget && !is_pdfua(profile)) {
        const bool one = part_one(profile);
        report.require(!annotation.hasKey("/AA"), one ? "6.6.2-1" : "6.4.1-1",
                       "a widget has no additional actions", where);
        report.require(!annotation.hasKey("/A"), one ? "6.6.1-3" : "6.4.1-1",
                       "a form field's widget performs no action", where);
    }
    // Runs even where the key itself has just failed, so that the type of the action is judged as
    // well.
    actions.check(annotation.getKey("/A"), where);
    QPDFObjectHandle aa = annotation.getKey("/AA");
    if (aa.isDictionary()) {
        // The keys of AA are trigger events; the values behind them are the actions.
        for (const auto& key : aa.getKeys()) actions.check(aa.getKey(key), where);
    }
}

// Whether the file's first output intent's destination profile is an RGB one.
bool rgb_output_intent(const CheckedPdf& pdf) {
    QPDFObjectHandle intents = pdf.catalog().getKey("/OutputIntents");
    if (!intents.isArray() || intents.getArrayNItems() == 0) return false;
    QPDFObjectHandle intent = intents.getArrayItem(0);
    if (!intent.isDictionary()) return false;
    const std::string data = stream_bytes(intent.getKey("/DestOutputProfile"));
    // The colour space signature takes bytes 16 to 19 of an ICC header, so 20 bytes are enough for
    // the comparison.
    return data.size() >= 20 && data.compare(16, 4, "RGB ") == 0;
}

void check_pages(const CheckedPdf& pdf, ActionChecker& actions, RuleReport& report) {
    const Profile profile = report.profile();
    // Worked out once before the loop, and the profile is read only for part 1, the one part whose
    // colour rule uses it.
    const bool rgb_intent = part_one(profile) && rgb_output_intent(pdf);
    for (std::size_t i = 0; i < pdf.pages().size(); ++i) {
        QPDFObjectHandle page = pdf.pages()[i];
        const std::string where = CheckedPdf::page_where(i);
        if (later_part(profile)) {
            report.require(!page.hasKey("/AA"), "6.5.2-2", "a page has no additional actions",
                           where);
            report.require(!page.hasKey("/PresSteps"), "6.10-2", "a page has no PresSteps", where);
        }
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        bool any = false;
        for (QPDFObjectHandle annotation : annots.aitems()) {
            if (!annotation.isDictionary()) continue;
            // Set by dictionaries only: an Annots array that is empty or holds nulls does not
            // oblige the page to have Tabs.
            any = true;
            check_annotation(annotation, i, rgb_intent, actions, report);
        }
        if (is_pdfua(profile) && any) {
            report.require(page.getKey("/Tabs").isNameAndEquals("/S"), "7.18.3-1",
                           "a page with annotations has Tabs set to S", where);
        }
    }
}

// Goes down the field tree through Kids. Child fields and widgets in Kids are not told apart, so
// both are judged by the field rules.
void check_fields(QPDFObjectHandle fields, ActionChecker& actions, RuleReport& report,
                  std::set<QPDFObjGen>& seen, int depth = 0) {
    if (!fields.isArray() || depth > kMaxDepth) return;
    const Profile profile = report.profile();
    for (QPDFObjectHandle field : fields.aitems()) {
        if (!field.isDictionary()) continue;
        // A field met again, as its own descendant or under two parents, is skipped together with
        // its kids.
        if (field.isIndirect() && !seen.insert(field.getObjGen()).second) continue;
        const std::string where = place(field, "a form field");
        if (!is_pdfua(profile)) {
            const bool one = part_one(profile);
            report.require(!field.hasKey("/AA"), one ? "6.6.2-2" : "6.4.1-2",
                           "a form field has no additional actions", where);
            // For part 1 the A key is judged on widgets instead, in check_annotation.
            if (!one) {
                report.require(!field.hasKey("/A"), "6.4.1-2", "a form field has no action", where);
            }
        }
        actions.check(field.getKey("/A"), where);
        check_fields(field.getKey("/Kids"), actions, report, seen, depth + 1);
    }
}

void check_form(const CheckedPdf& pdf, ActionChecker& actions, RuleReport& report) {
    const Profile profile = report.profile();
    QPDFObjectHandle form = pdf.catalog().getKey("/AcroForm");
    // Comes before the test for a form, because NeedsRendering is a catalog key and may be there
    // without an AcroForm.
    if (later_part(profile)) {
        report.require(!pdf.catalog().hasKey("/NeedsRendering"), "6.4.2-2",
                       "the catalog has no NeedsRendering key", "the catalog");
    }
    if (!form.isDictionary()) return;
    const std::string where = place(form, "the interactive form");
    QPDFObjectHandle need = form.getKey("/NeedAppearances");
    if (!is_pdfua(profile)) {
        report.require(need.isNull() || (need.isBool() && !need.getBoolValue()),
                       part_one(profile) ? "6.9-1" : "6.4.1-3",
                       "the interactive form's NeedAppearances is absent or false", where);
    }
    if (later_part(profile)) {
        report.require(!form.hasKey("/XFA"), "6.4.2-1", "the interactive form has no XFA", where);
    }
    // Milder than the later PDF/A parts, where the key's mere presence fails: here only a boolean
    // true does, and only in a file that has a form.
    if (is_pdfua(profile)) {
        report.require(!pdf.catalog().hasKey("/NeedsRendering") ||
                           !pdf.catalog().getKey("/NeedsRendering").isBool() ||
                           !pdf.catalog().getKey("/NeedsRendering").getBoolValue(),
                       "7.15-1", "the file uses no dynamic XFA form", where);
    }
    // Separate from the checker's own set: this one holds fields, that one actions.
    std::set<QPDFObjGen> seen;
    check_fields(form.getKey("/Fields"), actions, report, seen);
}

void check_outline_actions(QPDFObjectHandle item, ActionChecker& actions,
                           std::set<QPDFObjGen>& seen, int depth = 0) {
    // Siblings are taken in the loop and children by recursion, so a long list of siblings does
    // not deepen the stack.
    for (; item.isDictionary() && depth <= kMaxDepth * 16; item = item.getKey("/Next")) {
        // Returning also leaves the siblings that follow; they belong to the walk that first met
        // this item.
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) return;
        actions.check(item.getKey("/A"), place(item, "an outline item"));
        check_outline_actions(item.getKey("/First"), actions, seen, depth + 1);
        ++depth;
    }
}

// A multi-language text array (language, text, language, text ...) that holds some text: an
// array of empty strings describes nothing.
bool has_alternate_text(QPDFObjectHandle alt) {
    if (!alt.isArray()) return false;
    // Texts sit at the odd positions. With an empty text at position 1 and "A clip" at position 3
    // the result is true; an array of a single language string has no text and gives false.
    for (int i = 1; i < alt.getArrayNItems(); i += 2) {
        QPDFObjectHandle text = alt.getArrayItem(i);
        if (text.isString() && !text.getUTF8Value().empty()) return true;
    }
    return false;
}

// Media clip data must say what it holds and describe itself. It is mostly written directly
// into a rendition action, so the objects' direct dictionaries are searched too.
void check_media_clip(QPDFObjectHandle object, const std::string& where, RuleReport& report,
                      int depth = 0) {
    if (depth > 8) return;
    if (object.isArray()) {
        for (QPDFObjectHandle item : object.aitems()) {
            // Indirect items are left out because check_media_clips passes them in on their own;
            // following them from here would report a clip twice and could run in circles. The
            // same holds for dictionary values below.
            if (!item.isIndirect()) check_media_clip(item, where, report, depth + 1);
        }
        return;
    }
    if (!object.isDictionary() || object.isStream()) return;
    if (object.getKey("/S").isNameAndEquals("/MCD")) {
        report.require(object.getKey("/CT").isString(), "7.18.6.2-1",
                       "media clip data names its content type (CT)", where);
        report.require(has_alternate_text(object.getKey("/Alt")), "7.18.6.2-2",
                       "media clip data has an alternate description (Alt)", where);
    }
    for (const auto& key : object.getKeys()) {
        QPDFObjectHandle value = object.getKey(key);
        if (!value.isIndirect()) check_media_clip(value, where, report, depth + 1);
    }
}

void check_media_clips(const CheckedPdf& pdf, RuleReport& report) {
    // Going over the file's objects instead of its pages finds a clip wherever it is referred to
    // from.
    for (QPDFObjectHandle object : pdf.pdf().getAllObjects()) {
        check_media_clip(object, CheckedPdf::where(object), report);
    }
}

// A reference XObject draws a page of another file, which a reader of this one may not have.
void check_reference_xobjects(const CheckedPdf& pdf, RuleReport& report) {
    // Covers form XObjects that no page draws as well, since it does not depend on the content
    // walk.
    for (QPDFObjectHandle object : pdf.pdf().getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
            continue;
        }
        report.require(!object.getDict().hasKey("/Ref"), "7.20-1",
                       "no form XObject is a reference XObject", CheckedPdf::where(object));
    }
}

}  // namespace

void check_interactive(const CheckedPdf& pdf, RuleReport& report) {
    const Profile profile = report.profile();
    QPDFObjectHandle catalog = pdf.catalog();
    ActionChecker actions(report);
    if (!is_pdfua(profile)) {
        report.require(!catalog.hasKey("/AA"), part_one(profile) ? "6.6.2-3" : "6.5.2-1",
                       "the catalog has no additional actions", "the catalog");
    }
    if (later_part(profile)) {
        QPDFObjectHandle names = catalog.getKey("/Names");
        report.require(!names.isDictionary() || !names.hasKey("/AlternatePresentations"), "6.10-1",
                       "the name dictionary has no AlternatePresentations", "the catalog");
        report.require(!catalog.hasKey("/Requirements"), "6.11-1",
                       "the catalog has no Requirements key", "the catalog");
    }
    // OpenAction may be a destination array instead of an action; check then returns at once, as
    // an array is no dictionary.
    actions.check(catalog.getKey("/OpenAction"), "the catalog's OpenAction");
    QPDFObjectHandle aa = catalog.getKey("/AA");
    if (aa.isDictionary()) {
        for (const auto& key : aa.getKeys()) actions.check(aa.getKey(key), "the catalog");
    }
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle outlines = catalog.getKey("/Outlines");
    if (outlines.isDictionary()) check_outline_actions(outlines.getKey("/First"), actions, seen);
    check_pages(pdf, actions, report);
    check_form(pdf, actions, report);
    interactive::check_embedded_files(pdf, report);
    // Not the file-local function of the same name among the graphics rules, which deals with
    // PDF/A; the qualified name selects the PDF/UA one.
    interactive::check_optional_content(pdf, report);
    if (is_pdfua(profile)) {
        check_media_clips(pdf, report);
        check_reference_xobjects(pdf, report);
    }
}

}  // namespace pravel
