/*
 * Walks what the pages of a PDF draw and records it in a ContentUse: colours, fonts with their
 * strings, images, marked content, missing resources. walk_contents() reads the structure tree
 * first, then hands the pages to one Walker. The Walker runs a StreamParser on each stream, and
 * the parser calls back into it for the forms, patterns, fonts and colour spaces it meets.
 * Graphics state belongs to the parser; the sets of objects already seen belong to the Walker and
 * span all pages, so a shared form is entered once, under its first place. A stream that fails is
 * noted and the walk goes on.
 */
#include "verify/content_walk.h"

#include <qpdf/QPDFPageObjectHelper.hh>
#include <unordered_set>

namespace pravel {

namespace {

// Deeper nesting than this is no drawing a reader could show; it also ends reference cycles
// that the visited sets miss (a form drawn through a direct copy).
constexpr int kMaxDepth = 12;
// Bounds both the states saved by q and the marked-content sequences kept open.
constexpr std::size_t kMaxStateStack = 64;

// Built at the first call. An operator outside this set is reported as undefined, even between BX
// and EX, which get no special treatment.
const std::unordered_set<std::string>& known_operators() {
    static const std::unordered_set<std::string> operators = {
        "b",  "B",  "b*", "B*", "BDC", "BI",  "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
        "d1", "Do", "DP", "EI", "EMC", "ET",  "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
        "ID", "j",  "J",  "K",  "k",   "l",   "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
        "ri", "s",  "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
        "TL", "Tm", "Tr", "Ts", "Tw",  "Tz",  "v",   "w",  "W",  "W*", "y",  "'",  "\""};
    return operators;
}

// The marked content a stream is drawn inside: the sequences open where a page drew the form.
struct Marking {
    bool tagged = false;    // inside a sequence with an MCID
    bool artifact = false;  // inside an Artifact sequence
    // Page content is judged; appearance streams, patterns, glyph procedures and soft masks
    // are drawn by what paints them and are not.
    bool judged = true;
};

// The part of the graphics state the rules need. q copies it whole and Q drops the copy, so a
// field added here is saved and restored without further code.
struct GraphicsState {
    // The operand of Tr: 0 fills, 1 strokes, 2 does both, 3 leaves the text invisible.
    int render_mode = 0;
    bool overprint_fill = false;
    bool overprint_stroke = false;
    int overprint_mode = 0;
    // Whether the current fill space is ICCBased with four components; paint() reads it together
    // with the overprint fields.
    bool fill_icc_cmyk = false;
    bool stroke_icc_cmyk = false;
    QPDFObjectHandle font;  // the text font is part of the graphics state: Q restores it
    bool fill_set = false;  // a colour was set; the initial one is DeviceGray
    bool stroke_set = false;
    Marking enclosing;  // set when a stream starts; no operator inside it changes it
};

// One open marked-content sequence.
struct MarkedSequence {
    bool actual_text = false;
    bool tagged = false;
    bool artifact = false;
};

// The limit of a list filled through note(); places beyond it are dropped.
constexpr std::size_t kMaxMarkedPlaces = 1000;

// The state a stream starts in when what draws it is not page content.
GraphicsState unjudged() {
    // Colours and font start unset as well: nothing the page has set reaches such a stream.
    GraphicsState state;
    state.enclosing.judged = false;
    return state;
}

void note(std::vector<std::string>& places, std::string place) {
    if (places.size() < kMaxMarkedPlaces) places.push_back(std::move(place));
}

// Whether a painting operator paints with the current colour or with colours of its own (an
// image, a shading).
enum class PaintColour { current, own };

// /G, /RGB and /CMYK are the short forms that inline images use.
bool device_name(const std::string& name) {
    return name == "/DeviceGray" || name == "/DeviceRGB" || name == "/DeviceCMYK" || name == "/G" ||
           name == "/RGB" || name == "/CMYK";
}

// Null when the Resources, the category or the entry is absent, so that callers test the type of
// the result and not each step.
QPDFObjectHandle resource(QPDFObjectHandle resources, const char* category,
                          const std::string& name) {
    if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle entries = resources.getKey(category);
    if (!entries.isDictionary()) return QPDFObjectHandle::newNull();
    return entries.getKey(name);
}

// Declared ahead because the parser holds a reference to it, while the Walker's own code creates
// parsers.
class Walker;

// Parses one content stream (or a page's array of them) and hands each operator to the walker.
class StreamParser : public QPDFObjectHandle::ParserCallbacks {
  public:
    // `inherited` tells that `resources` came from the page tree and not from the page itself;
    // has_resources() reports that at the first operator that relies on them.
    StreamParser(Walker& walker, QPDFObjectHandle resources, std::string where, GraphicsState state,
                 int depth, bool inherited)
        : m_walker(walker),
          m_resources(resources),
          m_where(std::move(where)),
          m_depth(depth),
          m_inherited(inherited) {
        // This bottom state is not popped by Q, so state() has one to return at any time.
        m_states.push_back(state);
    }

    void handleObject(QPDFObjectHandle object) override;
    void handleEOF() override {}

  private:
    void operate(const std::string& op);
    void text_operator(const std::string& op);
    void colour_operator(const std::string& op);
    void state_operator(const std::string& op);
    void marked_content(const std::string& op);
    void open_sequence(QPDFObjectHandle properties, const std::string& op);
    [[nodiscard]] Marking marking();
    void inline_image();
    void show(const std::string& bytes);
    void paint(bool fill, bool stroke, PaintColour colour = PaintColour::current);
    [[nodiscard]] bool has_resources(const std::string& op);
    GraphicsState& state() { return m_states.back(); }

    Walker& m_walker;
    QPDFObjectHandle m_resources;
    std::string m_where;
    int m_depth;
    bool m_inherited;
    // What came since the last operator, at most 4096 objects; at ID it holds the keys and values
    // of an inline image.
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<GraphicsState> m_states;
    std::vector<MarkedSequence> m_marked;
    std::string m_operator;        // the one being handled, for the places the tagging rules name
    bool m_tagged_object = false;  // a Do of an XObject the structure tree refers to
    bool m_in_inline_image = false;
};

// Holds what outlives a single stream: the result, the page at hand and the sets that stop
// repeats. Its methods reach each other again through the streams they parse, so the depth is
// handed along to end the recursion.
class Walker {
  public:
    explicit Walker(ContentUse& use) : m_use(use) {}

    void page(QPDFObjectHandle page, std::size_t index);
    void form(QPDFObjectHandle form, QPDFObjectHandle outer_resources, const std::string& where,
              const GraphicsState& state, int depth);
    void pattern(QPDFObjectHandle pattern, const std::string& where, int depth);
    void type3_font(QPDFObjectHandle font, QPDFObjectHandle outer_resources,
                    const std::string& where, int depth);
    void image(QPDFObjectHandle image, QPDFObjectHandle resources, const std::string& where);
    void ext_gstate(QPDFObjectHandle gstate, const std::string& where, int depth);
    // Records the colour space `space` (a name or an array) and what it comes down to; true
    // when it is an ICCBased CMYK space.
    bool colour_space(QPDFObjectHandle space, QPDFObjectHandle resources, const std::string& where,
                      int depth);
    void device(DeviceFamily family, QPDFObjectHandle resources, const std::string& where);
    void shading(QPDFObjectHandle shading, QPDFObjectHandle resources, const std::string& where);
    void font_text(QPDFObjectHandle font, const std::string& where, const ShownText& text);
    // Adds `object` to `list` unless it is there already.
    void listed(std::vector<std::pair<QPDFObjectHandle, std::string>>& list,
                QPDFObjectHandle object, const std::string& where);
    void parse(QPDFObjectHandle content, QPDFObjectHandle resources, const std::string& where,
               const GraphicsState& state, int depth, bool inherited = false);

    ContentUse& use() { return m_use; }
    // Whether marked content `mcid` on the page being walked belongs to a structure element
    // that carries an ActualText.
    [[nodiscard]] bool structure_actual_text(long long mcid) const {
        // m_page stays that of the page while its forms are parsed, so an MCID inside a form is
        // looked up under the page that draws it.
        return m_actual_text_marks.count({m_page, mcid}) != 0;
    }
    void read_structure(QPDFObjectHandle root);

  private:
    [[nodiscard]] bool first_visit(QPDFObjectHandle object);
    void appearance(QPDFObjectHandle appearance, const std::string& where);

    void structure_element(QPDFObjectHandle element, QPDFObjGen page, bool actual_text, int depth);

    ContentUse& m_use;
    QPDFObjGen m_page;
    // Page and MCID together, because MCIDs may repeat from page to page.
    std::set<std::pair<QPDFObjGen, long long>> m_actual_text_marks;
    std::set<QPDFObjGen> m_structure_seen;
    // Objects entered, as opposed to m_listed, the objects put in a list. The two must stay apart:
    // a pattern is listed just before it is entered, and with one set the listing would already
    // bar the entry.
    std::set<QPDFObjGen> m_visited;
    std::set<QPDFObjGen> m_listed;
};

// In a content stream the operands come before their operator, so objects are gathered here until
// an operator arrives to use them.
void StreamParser::handleObject(QPDFObjectHandle object) {
    if (!object.isOperator()) {
        if (m_operands.size() < 4096) m_operands.push_back(object);
        return;
    }
    const std::string op = object.getOperatorValue();
    m_operator = op;
    // Cleared here too, since an exception within a Do skips the reset at its end.
    m_tagged_object = false;
    try {
        operate(op);
    } catch (const std::exception&) {
        // A malformed operand (a name where a number belongs) breaks no graphics rule by itself;
        // the file-structure rules judge the stream.
    }
    // The objects after BI gather until ID, where inline_image() reads them before they are
    // cleared here.
    if (op != "BI") m_operands.clear();
}

void StreamParser::operate(const std::string& op) {
    // Between BI and EI nothing else is taken as an operator. The image data reaches
    // handleObject() as an operand and is cleared at EI.
    if (m_in_inline_image) {
        if (op == "ID") inline_image();
        if (op == "EI") m_in_inline_image = false;
        return;
    }
    if (known_operators().count(op) == 0) {
        m_walker.use().undefined_operators.push_back(m_where + ": operator " + op);
        return;
    }
    if (op == "BI") {
        m_in_inline_image = true;
        m_operands.clear();
    } else if ((op.size() >= 2 && op[0] == 'T') || op == "'" || op == "\"") {
        // Td, Tm, T* and others without a bearing on the rules come here as well and match no
        // branch.
        text_operator(op);
    } else if (op == "BDC" || op == "BMC" || op == "EMC") {
        marked_content(op);
    } else {
        // An operator is acted on by one of the two at most; path construction and clipping
        // operators match in neither.
        colour_operator(op);
        state_operator(op);
    }
}

// Answers whether names can be looked up and reports as it does so. Inherited resources are
// reported once per stream and then pass as the stream's own; absent ones are reported for each
// operator that needs them.
bool StreamParser::has_resources(const std::string& op) {
    if (m_resources.isDictionary() && !m_inherited) return true;
    if (m_resources.isDictionary()) {
        // Resources inherited from the page tree are in effect but not explicitly associated.
        m_walker.use().resources_missing.push_back(m_where + ": " + op +
                                                   " with Resources inherited from the page tree");
        m_inherited = false;
        return true;
    }
    m_walker.use().resources_missing.push_back(m_where + ": " + op + " without Resources");
    return false;
}

void StreamParser::text_operator(const std::string& op) {
    if (op == "Tf" && !m_operands.empty() && m_operands[0].isName()) {
        if (!has_resources(op)) return;
        // Null when the name is not found; show() then checks the painting but records no text.
        state().font = resource(m_resources, "/Font", m_operands[0].getName());
        if (state().font.isDictionary() &&
            state().font.getKey("/Subtype").isNameAndEquals("/Type3")) {
            // The glyph procedures are walked as soon as the font is selected, whether or not text
            // follows.
            m_walker.type3_font(state().font, m_resources, m_where, m_depth + 1);
        }
    } else if (op == "Tr" && !m_operands.empty() && m_operands[0].isNumber()) {
        state().render_mode = m_operands[0].getIntValueAsInt();
    } else if ((op == "Tj" || op == "'" || op == "\"") && !m_operands.empty() &&
               m_operands.back().isString()) {
        // The last operand, because " takes two spacing numbers before its string.
        show(m_operands.back().getStringValue());
    } else if (op == "TJ" && !m_operands.empty() && m_operands[0].isArray()) {
        // The numbers between the strings only shift the position; each string is recorded on its
        // own.
        for (QPDFObjectHandle item : m_operands[0].aitems()) {
            if (item.isString()) show(item.getStringValue());
        }
    }
}

void StreamParser::show(const std::string& bytes) {
    // In mode 3 both arguments are false: paint() still checks the marking of invisible text but
    // records no colour for it.
    paint(state().render_mode != 1 && state().render_mode != 3,
          state().render_mode == 1 || state().render_mode == 2);
    if (!state().font.isDictionary()) return;
    ShownText text;
    text.bytes = bytes;
    text.rendered = state().render_mode != 3;
    text.actual_text = false;
    for (const MarkedSequence& sequence : m_marked) {
        // An ActualText on an outer sequence covers the text of those inside it, so one open
        // sequence that has it is enough.
        text.actual_text = text.actual_text || sequence.actual_text;
    }
    m_walker.font_text(state().font, m_where, text);
}

// Called for each painting operation, with the sides it paints. It checks the marking first, then
// whether the initial colour is in use, then overprinting.
void StreamParser::paint(bool fill, bool stroke, PaintColour colour) {
    const Marking marks = marking();
    if (marks.judged && !marks.tagged && !marks.artifact) {
        note(m_walker.use().unmarked_content,
             m_where + ": " + m_operator + " outside tagged content and artifacts");
    }
    GraphicsState& now = state();
    // Painting before any colour is set paints with the initial DeviceGray black.
    if (colour == PaintColour::current &&
        ((fill && !now.fill_set) || (stroke && !now.stroke_set))) {
        // One record serves fill and stroke together. Setting the flags below keeps later
        // operators from recording the same initial colour again, until a Q brings back a state
        // saved before.
        m_walker.device(DeviceFamily::gray, m_resources, m_where);
        now.fill_set = now.fill_set || fill;
        now.stroke_set = now.stroke_set || stroke;
    }
    // Colour space and overprint flag must belong to the same side. With mode 1, overprint on for
    // strokes alone and ICCBased CMYK on both sides, S is recorded and f is not.
    if ((fill && now.fill_icc_cmyk && now.overprint_fill && now.overprint_mode == 1) ||
        (stroke && now.stroke_icc_cmyk && now.overprint_stroke && now.overprint_mode == 1)) {
        m_walker.use().overprint_mode_one.push_back(m_where);
    }
}

void StreamParser::colour_operator(const std::string& op) {
    ContentUse& use = m_walker.use();
    if (op == "g" || op == "G") m_walker.device(DeviceFamily::gray, m_resources, m_where);
    if (op == "rg" || op == "RG") m_walker.device(DeviceFamily::rgb, m_resources, m_where);
    if (op == "k" || op == "K") m_walker.device(DeviceFamily::cmyk, m_resources, m_where);
    if (op == "g" || op == "rg" || op == "k") {
        // A device colour replaces the ICCBased space chosen before, so the overprint condition
        // ends for fills.
        state().fill_icc_cmyk = false;
        state().fill_set = true;
    }
    if (op == "G" || op == "RG" || op == "K") {
        state().stroke_icc_cmyk = false;
        state().stroke_set = true;
    }
    // Lower case sets the fill side, upper case the stroke side.
    if ((op == "cs" || op == "CS") && !m_operands.empty()) {
        (op == "cs" ? state().fill_set : state().stroke_set) = true;
        // Device names and /Pattern are known without a lookup, so they do not call for Resources.
        if (m_operands[0].isName() && !device_name(m_operands[0].getName()) &&
            !m_operands[0].isNameAndEquals("/Pattern") && !has_resources(op)) {
            return;
        }
        const bool icc_cmyk = m_walker.colour_space(m_operands[0], m_resources, m_where, 0);
        (op == "cs" ? state().fill_icc_cmyk : state().stroke_icc_cmyk) = icc_cmyk;
    } else if ((op == "scn" || op == "SCN") && !m_operands.empty() && m_operands.back().isName()) {
        // A name as the last operand selects a pattern. With numbers alone nothing is recorded,
        // because the space was recorded when cs or CS chose it.
        if (!has_resources(op)) return;
        QPDFObjectHandle pattern = resource(m_resources, "/Pattern", m_operands.back().getName());
        m_walker.listed(use.patterns, pattern, m_where);
        m_walker.pattern(pattern, m_where, m_depth + 1);
    } else if (op == "sh" && !m_operands.empty() && m_operands[0].isName()) {
        if (!has_resources(op)) return;
        QPDFObjectHandle shading = resource(m_resources, "/Shading", m_operands[0].getName());
        m_walker.listed(use.shadings, shading, m_where);
        m_walker.shading(shading, m_resources, m_where);
    } else if (op == "ri" && !m_operands.empty() && m_operands[0].isName()) {
        use.intents.emplace_back(m_operands[0].getName(), m_where);
    }
    if (op == "f" || op == "F" || op == "f*") paint(true, false);
    // A shading brings its own colours, so the initial gray does not come into play.
    if (op == "sh") paint(true, false, PaintColour::own);
    if (op == "S" || op == "s") paint(false, true);
    if (op == "B" || op == "B*" || op == "b" || op == "b*") paint(true, true);
}

void StreamParser::state_operator(const std::string& op) {
    // A q beyond the limit saves nothing; a Q without a saved state leaves the present one in
    // force.
    if (op == "q" && m_states.size() < kMaxStateStack) m_states.push_back(state());
    if (op == "Q" && m_states.size() > 1) m_states.pop_back();
    // has_resources() stands last because it reports: it must run for a gs with a name and for no
    // other operator.
    if (op == "gs" && !m_operands.empty() && m_operands[0].isName() && has_resources(op)) {
        QPDFObjectHandle gstate = resource(m_resources, "/ExtGState", m_operands[0].getName());
        if (!gstate.isDictionary()) return;
        m_walker.listed(m_walker.use().ext_gstates, gstate, m_where);
        // The present depth, not one more: ext_gstate() adds the level itself for the form of a
        // soft mask.
        m_walker.ext_gstate(gstate, m_where, m_depth);
        // /OP governs both sides unless /op is given too: /OP true alone turns on stroke and fill,
        // /OP true with /op false turns on the stroke alone. Keys that are absent leave the state
        // as it was.
        QPDFObjectHandle stroke = gstate.getKey("/OP");
        QPDFObjectHandle fill = gstate.getKey("/op");
        if (stroke.isBool()) state().overprint_stroke = stroke.getBoolValue();
        if (fill.isBool()) {
            state().overprint_fill = fill.getBoolValue();
        } else if (stroke.isBool()) {
            state().overprint_fill = stroke.getBoolValue();
        }
        if (gstate.getKey("/OPM").isNumber()) {
            state().overprint_mode = gstate.getKey("/OPM").getIntValueAsInt();
        }
        if (gstate.getKey("/RI").isName()) {
            m_walker.use().intents.emplace_back(gstate.getKey("/RI").getName(), m_where);
        }
    }
    if (op == "Do" && !m_operands.empty() && m_operands[0].isName() && has_resources(op)) {
        QPDFObjectHandle xobject = resource(m_resources, "/XObject", m_operands[0].getName());
        if (!xobject.isStream()) return;
        m_walker.listed(m_walker.use().xobjects, xobject, m_where);
        QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
        // The structure tree may refer to an XObject as a whole (its StructParent): what it
        // draws is tagged content wherever the Do stands.
        m_tagged_object = xobject.getDict().getKey("/StructParent").isInteger();
        if (subtype.isNameAndEquals("/Form")) {
            // The form works on a copy, so what it changes ends with it. The sequences open here
            // are folded into `enclosing`, since the form's parser starts with none of its own.
            GraphicsState inner = state();
            inner.enclosing = marking();
            m_walker.form(xobject, m_resources, m_where, inner, m_depth + 1);
        } else if (subtype.isNameAndEquals("/Image")) {
            // A stencil mask is painted through with the current fill colour; another image brings
            // its own colours.
            const bool stencil = xobject.getDict().getKey("/ImageMask").isBool() &&
                                 xobject.getDict().getKey("/ImageMask").getBoolValue();
            paint(true, false, stencil ? PaintColour::current : PaintColour::own);
            m_walker.image(xobject, m_resources, m_where);
        }
        m_tagged_object = false;
    }
}

void StreamParser::marked_content(const std::string& op) {
    if (op == "EMC") {
        // An EMC with nothing open is ignored.
        if (!m_marked.empty()) m_marked.pop_back();
        return;
    }
    QPDFObjectHandle properties = QPDFObjectHandle::newNull();
    // BMC has no property list and leaves `properties` null. That of BDC is a dictionary in place
    // or a name to be found under /Properties.
    if (op == "BDC" && m_operands.size() >= 2) {
        properties = m_operands[1];
        if (properties.isName() && has_resources(op)) {
            properties = resource(m_resources, "/Properties", properties.getName());
        }
    }
    // Opened even when the name was not found, so that the EMC to come closes this sequence and
    // not the one around it.
    open_sequence(properties, op);
}

void StreamParser::open_sequence(QPDFObjectHandle properties, const std::string& op) {
    MarkedSequence sequence;
    const bool has_mcid = properties.isDictionary() && properties.getKey("/MCID").isInteger();
    // The text may come from the property list itself or from the structure element that owns the
    // MCID, as read_structure() found it.
    sequence.actual_text =
        properties.isDictionary() &&
        (properties.hasKey("/ActualText") ||
         (has_mcid && m_walker.structure_actual_text(properties.getKey("/MCID").getIntValue())));
    sequence.artifact = !m_operands.empty() && m_operands[0].isNameAndEquals("/Artifact");
    // An Artifact that has an MCID counts as an artifact and not as tagged content.
    sequence.tagged = has_mcid && !sequence.artifact;
    if (properties.isDictionary() && properties.getKey("/Lang").isString()) {
        m_walker.use().marked_languages.emplace_back(properties.getKey("/Lang").getUTF8Value(),
                                                     m_where);
    }
    // Taken before the sequence is pushed, so it describes the surroundings alone. For /Artifact
    // BMC inside /P <</MCID 0>> BDC, around.tagged is true and the place is noted.
    const Marking around = marking();
    if (around.judged && sequence.artifact && around.tagged) {
        note(m_walker.use().artifacts_in_tagged, m_where + ": " + op + " /Artifact inside an MCID");
    }
    if (around.judged && sequence.tagged && around.artifact) {
        note(m_walker.use().tagged_in_artifacts,
             m_where + ": " + op + " with an MCID inside an Artifact");
    }
    if (m_marked.size() < kMaxStateStack) m_marked.push_back(sequence);
}

// Joins three sources: what the stream was drawn inside, a Do whose XObject the structure tree
// refers to, and the sequences open in this stream. One source is enough to set a flag.
Marking StreamParser::marking() {
    Marking marks = state().enclosing;
    marks.tagged = marks.tagged || m_tagged_object;
    for (const MarkedSequence& sequence : m_marked) {
        marks.tagged = marks.tagged || sequence.tagged;
        marks.artifact = marks.artifact || sequence.artifact;
    }
    return marks;
}

void StreamParser::inline_image() {
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    // Keys and values alternate. A pair whose key is no name is skipped, and a last key without a
    // value is dropped.
    for (std::size_t i = 0; i + 1 < m_operands.size(); i += 2) {
        if (m_operands[i].isName())
            dictionary.replaceKey(m_operands[i].getName(), m_operands[i + 1]);
    }
    m_walker.use().inline_images.emplace_back(dictionary, m_where);
    QPDFObjectHandle space =
        dictionary.hasKey("/CS") ? dictionary.getKey("/CS") : dictionary.getKey("/ColorSpace");
    const bool mask = dictionary.getKey("/IM").isBool() && dictionary.getKey("/IM").getBoolValue();
    // A mask has no colour space. A name is resolved through the stream's resources, like one
    // given to cs.
    if (!mask && !space.isNull()) m_walker.colour_space(space, m_resources, m_where, 0);
    if (dictionary.getKey("/Intent").isName()) {
        m_walker.use().intents.emplace_back(dictionary.getKey("/Intent").getName(), m_where);
    }
    paint(true, false, mask ? PaintColour::current : PaintColour::own);
}

// Marks the object as it asks, so a second call for an indirect object gives false. Direct objects
// have no number to remember and count as new each time; the depth limits end their recursion.
bool Walker::first_visit(QPDFObjectHandle object) {
    if (!object.isIndirect()) return true;
    return m_visited.insert(object.getObjGen()).second;
}

void Walker::parse(QPDFObjectHandle content, QPDFObjectHandle resources, const std::string& where,
                   const GraphicsState& state, int depth, bool inherited) {
    StreamParser parser(*this, resources, where, state, depth, inherited);
    try {
        // Content that is absent is no fault: nothing is drawn. The streams of an array are parsed
        // as one, so a q in the first may be closed in the next.
        if (content.isStream() || content.isArray()) {
            QPDFObjectHandle::parseContentStream(content, &parser);
        }
    } catch (const std::exception& error) {
        // What was recorded up to the fault stays in the result.
        m_use.unreadable.push_back(where + ": " + error.what());
    }
}

// Must run before the pages are walked, because open_sequence() looks up the marks collected here.
void Walker::read_structure(QPDFObjectHandle root) {
    if (root.isDictionary()) structure_element(root.getKey("/K"), QPDFObjGen(), false, 0);
}

// Collects the marked content of every structure element under an ActualText; the page of a
// content item is its own /Pg or the nearest element's.
void Walker::structure_element(QPDFObjectHandle element, QPDFObjGen page, bool actual_text,
                               int depth) {
    // Ends nesting through direct objects, which m_structure_seen does not track.
    if (depth > 64) return;
    if (element.isArray()) {
        for (QPDFObjectHandle kid : element.aitems()) {
            structure_element(kid, page, actual_text, depth + 1);
        }
        return;
    }
    // A plain integer is an MCID on the page handed down from above.
    if (element.isInteger()) {
        if (actual_text) m_actual_text_marks.emplace(page, element.getIntValue());
        return;
    }
    if (!element.isDictionary()) return;
    // An element met again is passed over, which also ends a cycle of /K references.
    if (element.isIndirect() && !m_structure_seen.insert(element.getObjGen()).second) return;
    // `page` and `actual_text` are copies, so what an element sets reaches its kids and not its
    // siblings. An element with an ActualText, /Pg 5 0 R and /K [0 1] yields the marks (5 0, 0)
    // and (5 0, 1).
    if (element.getKey("/Pg").isDictionary()) page = element.getKey("/Pg").getObjGen();
    actual_text = actual_text || element.hasKey("/ActualText");
    // A marked-content reference is a leaf: it holds its MCID in a dictionary and has no kids to
    // follow.
    if (element.getKey("/MCID").isInteger()) {
        if (actual_text) m_actual_text_marks.emplace(page, element.getKey("/MCID").getIntValue());
        return;
    }
    structure_element(element.getKey("/K"), page, actual_text, depth + 1);
}

void Walker::page(QPDFObjectHandle page, std::size_t index) {
    // Set before anything is parsed, because the lookup of structure marks depends on it.
    m_page = page.getObjGen();
    const std::string where = CheckedPdf::page_where(index);
    QPDFPageObjectHelper helper(page);
    // Finds the entry on the page or on a node above it; `false` keeps qpdf from copying a shared
    // one into the page, so the document is not changed.
    QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
    QPDFObjectHandle group = page.getKey("/Group");
    if (group.isDictionary() && group.hasKey("/CS")) {
        colour_space(group.getKey("/CS"), resources, where, 0);
    }
    // The last argument is true also when there are no Resources at all; has_resources() then
    // finds no dictionary and reports them as missing.
    parse(page.getKey("/Contents"), resources, where, GraphicsState{}, 0,
          !page.getKey("/Resources").isDictionary());
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) return;
    for (QPDFObjectHandle annotation : annotations.aitems()) {
        if (!annotation.isDictionary()) continue;
        QPDFObjectHandle states = annotation.getKey("/AP");
        if (!states.isDictionary()) continue;
        // The normal, rollover and down appearances; a key that is absent gives null, which
        // appearance() ignores.
        for (const char* key : {"/N", "/R", "/D"}) appearance(states.getKey(key), where);
    }
}

void Walker::appearance(QPDFObjectHandle appearance, const std::string& where) {
    if (appearance.isStream()) {
        form(appearance, QPDFObjectHandle::newNull(), where, unjudged(), 1);
    } else if (appearance.isDictionary()) {
        // One stream for each state, such as on and off of a check box. All of them are walked,
        // not just the one shown at present.
        for (auto& entry : appearance.ditems()) {
            if (entry.second.isStream()) {
                form(entry.second, QPDFObjectHandle::newNull(), where, unjudged(), 1);
            }
        }
    }
}

void Walker::form(QPDFObjectHandle form, QPDFObjectHandle outer_resources, const std::string& where,
                  const GraphicsState& state, int depth) {
    // The depth is tested before first_visit(), so a form turned away for its depth is not marked
    // and can still be entered from a shallower place.
    if (depth > kMaxDepth || !form.isStream() || !first_visit(form)) return;
    QPDFObjectHandle dictionary = form.getDict();
    // A form must carry its own resources; the page's are not in effect inside it.
    QPDFObjectHandle resources = dictionary.getKey("/Resources");
    (void)outer_resources;
    // Places grow with the nesting: "page 3, object 12 0", then "page 3, object 12 0, object 15
    // 0".
    const std::string inner = where + ", " + CheckedPdf::where(form);
    QPDFObjectHandle group = dictionary.getKey("/Group");
    if (group.isDictionary() && group.hasKey("/CS")) {
        colour_space(group.getKey("/CS"), resources, inner, 0);
    }
    parse(form, resources, inner, state, depth);
}

void Walker::pattern(QPDFObjectHandle pattern, const std::string& where, int depth) {
    if (depth > kMaxDepth || !first_visit(pattern)) return;
    // A tiling pattern is a stream that draws; a shading pattern is a plain dictionary.
    QPDFObjectHandle dictionary = pattern.isStream() ? pattern.getDict() : pattern;
    // A pattern name that was not found arrives as null and ends here.
    if (!dictionary.isDictionary()) return;
    const std::string inner = where + ", " + CheckedPdf::where(pattern);
    QPDFObjectHandle resources = dictionary.getKey("/Resources");
    if (pattern.isStream()) {
        parse(pattern, resources, inner, unjudged(), depth);
    } else if (dictionary.hasKey("/Shading")) {
        shading(dictionary.getKey("/Shading"), resources, inner);
    }
    QPDFObjectHandle gstate = dictionary.getKey("/ExtGState");
    // A shading pattern can name a graphics state of its own, whose soft mask is drawn too.
    if (gstate.isDictionary()) ext_gstate(gstate, inner, depth);
}

void Walker::type3_font(QPDFObjectHandle font, QPDFObjectHandle outer_resources,
                        const std::string& where, int depth) {
    // Selecting the font again does not walk it again, and a glyph procedure that selects its own
    // font stops here.
    if (depth > kMaxDepth || !first_visit(font)) return;
    // Glyph procedures without resources of their own must not rely on the page's.
    QPDFObjectHandle resources = font.getKey("/Resources");
    (void)outer_resources;
    QPDFObjectHandle procedures = font.getKey("/CharProcs");
    if (!procedures.isDictionary()) return;
    const std::string inner = where + ", " + CheckedPdf::where(font);
    for (auto& entry : procedures.ditems()) {
        // Each procedure starts from a fresh state, so a colour set in one glyph does not count
        // for the next.
        if (entry.second.isStream()) parse(entry.second, resources, inner, unjudged(), depth);
    }
}

void Walker::image(QPDFObjectHandle image, QPDFObjectHandle resources, const std::string& where) {
    QPDFObjectHandle dictionary = image.getDict();
    QPDFObjectHandle mask = dictionary.getKey("/ImageMask");
    // A stencil mask has no colour space; the colour it is painted with was dealt with in paint().
    if (mask.isBool() && mask.getBoolValue()) return;
    if (dictionary.hasKey("/ColorSpace")) {
        colour_space(dictionary.getKey("/ColorSpace"), resources, where, 0);
    }
}

void Walker::ext_gstate(QPDFObjectHandle gstate, const std::string& where, int depth) {
    QPDFObjectHandle soft_mask = gstate.getKey("/SMask");
    // An /SMask of /None is a name and is passed over. The mask's group draws like a form but is
    // not page content.
    if (soft_mask.isDictionary() && soft_mask.getKey("/G").isStream()) {
        form(soft_mask.getKey("/G"), QPDFObjectHandle::newNull(), where, unjudged(), depth + 1);
    }
}

void Walker::device(DeviceFamily family, QPDFObjectHandle resources, const std::string& where) {
    // Indexed by the value of DeviceFamily, so the order here must follow that of the enumeration.
    static const char* const defaults[] = {"/DefaultGray", "/DefaultRGB", "/DefaultCMYK"};
    DeviceColourUse use;
    use.family = family;
    QPDFObjectHandle spaces =
        resources.isDictionary() ? resources.getKey("/ColorSpace") : QPDFObjectHandle::newNull();
    // A default space in the resources stands in for the device space. The use is recorded either
    // way, with this flag for the rules to decide on.
    use.default_set =
        spaces.isDictionary() && !spaces.getKey(defaults[static_cast<int>(family)]).isNull();
    use.where = where;
    if (m_use.device_colours.size() < 10000) m_use.device_colours.push_back(use);
}

void Walker::shading(QPDFObjectHandle shading, QPDFObjectHandle resources,
                     const std::string& where) {
    // Mesh shadings are streams, the other types plain dictionaries; both keep the colour space
    // under the same key.
    QPDFObjectHandle dictionary = shading.isStream() ? shading.getDict() : shading;
    if (dictionary.isDictionary() && dictionary.hasKey("/ColorSpace")) {
        colour_space(dictionary.getKey("/ColorSpace"), resources, where, 0);
    }
}

bool Walker::colour_space(QPDFObjectHandle space, QPDFObjectHandle resources,
                          const std::string& where, int depth) {
    // Also ends a name that the resources define as itself.
    if (depth > kMaxDepth) return false;
    if (space.isName()) {
        const std::string name = space.getName();
        if (name == "/DeviceGray" || name == "/G") device(DeviceFamily::gray, resources, where);
        if (name == "/DeviceRGB" || name == "/RGB") device(DeviceFamily::rgb, resources, where);
        if (name == "/DeviceCMYK" || name == "/CMYK") device(DeviceFamily::cmyk, resources, where);
        QPDFObjectHandle named = resource(resources, "/ColorSpace", name);
        // With /CS0 defined as [/ICCBased 7 0 R], this second call gets the array, and its answer
        // becomes the answer for the name.
        return !named.isNull() && colour_space(named, resources, where, depth + 1);
    }
    if (!space.isArray() || space.getArrayNItems() == 0 || !space.getArrayItem(0).isName()) {
        return false;
    }
    // The first visit decides about the listing alone. The rest runs each time, because the caller
    // needs the answer and the device colours below are recorded for each place.
    if (first_visit(space) && m_use.colour_spaces.size() < 1000) {
        m_use.colour_spaces.push_back(space);
    }
    const std::string kind = space.getArrayItem(0).getName();
    if (kind == "/ICCBased") {
        QPDFObjectHandle profile = space.getArrayItem(1);
        // /N is the number of components; four is taken as CMYK.
        return profile.isStream() && profile.getDict().getKey("/N").isInteger() &&
               profile.getDict().getKey("/N").getIntValue() == 4;
    }
    if (kind == "/Indexed" || kind == "/I" || kind == "/Pattern") {
        // The base of an Indexed space or the underlying space of a Pattern, which the latter may
        // lack.
        if (space.getArrayNItems() > 1)
            colour_space(space.getArrayItem(1), resources, where, depth + 1);
    } else if (kind == "/Separation" || kind == "/DeviceN") {
        // Item 2 is the alternate space, used where the colorant itself is not available.
        colour_space(space.getArrayItem(2), resources, where, depth + 1);
        // The attributes, optional for DeviceN. Their /Colorants maps colorant names to Separation
        // spaces, whose alternates are recorded as well.
        QPDFObjectHandle attributes = space.getArrayItem(4);
        QPDFObjectHandle colorants =
            attributes.isDictionary() ? attributes.getKey("/Colorants") : attributes;
        if (colorants.isDictionary()) {
            for (auto& entry : colorants.ditems()) {
                colour_space(entry.second, resources, where, depth + 1);
            }
        }
    }
    return false;
}

void Walker::font_text(QPDFObjectHandle font, const std::string& where, const ShownText& text) {
    // Creates the entry at the first use of the font; the empty `where` marks it as new.
    FontUse& use = m_use.fonts[font.getObjGen()];
    if (use.where.empty()) {
        use.font = font;
        use.where = where;
    }
    // Distinct strings only: a long document repeats the same words.
    if (use.texts.size() > 20000) return;
    auto shown = use.texts.emplace(text.bytes, text.actual_text);
    // The flag stays true while each showing of the string has an ActualText: "ab" shown once with
    // and once without ends as false, in either order.
    if (!shown.second) shown.first->second = shown.first->second && text.actual_text;
    if (!text.rendered) return;
    // Kept apart from `texts`, so that a string shown in mode 3 alone does not appear among those
    // drawn.
    auto drawn = use.rendered_texts.emplace(text.bytes, text.actual_text);
    if (!drawn.second) drawn.first->second = drawn.first->second && text.actual_text;
}

void Walker::listed(std::vector<std::pair<QPDFObjectHandle, std::string>>& list,
                    QPDFObjectHandle object, const std::string& where) {
    // An indirect object goes into one list once, under the place that named it first; a direct
    // one is added at each use.
    if (!object.isIndirect() || m_listed.insert(object.getObjGen()).second) {
        if (list.size() < 10000) list.emplace_back(object, where);
    }
}

}  // namespace

ContentUse walk_contents(const CheckedPdf& pdf) {
    ContentUse use;
    // One Walker for all pages, so that an object shared between them is not walked again.
    Walker walker(use);
    try {
        walker.read_structure(pdf.catalog().getKey("/StructTreeRoot"));
    } catch (const std::exception&) {
        // A structure tree qpdf cannot read gives no ActualText; the tagged rules judge it.
    }
    for (std::size_t index = 0; index < pdf.pages().size(); ++index) {
        try {
            walker.page(pdf.pages()[index], index);
        } catch (const std::exception& error) {
            // Reached by faults outside the content streams, such as in the page's own entries;
            // parse() notes those within. The next page is walked all the same.
            use.unreadable.push_back(CheckedPdf::page_where(index) + ": " + error.what());
        }
    }
    return use;
}

// Reads the header of an ICC profile, which has 128 bytes with the signature "acsp" at offset 36
// and the data colour space at 16. Gives 0 for data that is no profile and for a space not known
// here.
int icc_components(const std::string& profile) {
    if (profile.size() < 128 || profile.compare(36, 4, "acsp") != 0) return 0;
    // Four characters, shorter names padded with spaces; the comparisons below need the padding.
    const std::string space = profile.substr(16, 4);
    if (space == "GRAY") return 1;
    if (space == "RGB " || space == "Lab " || space == "XYZ " || space == "YCbr" ||
        space == "Luv " || space == "Yxy " || space == "HSV " || space == "HLS " ||
        space == "CMY ") {
        return 3;
    }
    if (space == "CMYK") return 4;
    if (space[1] == 'C' && space[2] == 'L' && space[3] == 'R') {
        // The first character is the count as a hexadecimal digit: "6CLR" gives 6, "ACLR" 10 and
        // "FCLR" 15.
        const char digit = space[0];
        if (digit >= '2' && digit <= '9') return digit - '0';
        if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    }
    return 0;
}

// The data with its filters undone. No stream, a stream that cannot be decoded and an empty stream
// all give an empty string, so a caller that must tell them apart has to test the object first.
std::string stream_bytes(QPDFObjectHandle stream) {
    if (!stream.isStream()) return {};
    try {
        const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace pravel
