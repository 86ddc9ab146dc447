/*
 * Collects what a PDF declares and which fonts it uses, through qpdf. read_pdf_facts drives the
 * work: it decodes the catalog's metadata stream into text for xmp_property, then feeds every
 * page's resources and annotations to a single FontWalk. That walk keeps its visited objects and
 * its two sets of names across pages, so shared resources are read once. An exception on the way
 * gives no result at all rather than partial facts.
 */
#include "document/pdf_facts.h"

// Only the standard smart pointers of qpdf's interface, without its older PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <cctype>
#include <cstdlib>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <stdexcept>

namespace pravel {

namespace {

// A font name as the reader shows it: the name object without its slash and without the six
// capital letters and "+" that mark a subset.
std::string font_display_name(const std::string& name) {
    std::string plain = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    // At least one character must follow the prefix: ABCDEF+Arial becomes Arial, while ABCDEF+
    // alone and Abcdef+Arial stay as they are.
    if (plain.size() > 7 && plain[6] == '+') {
        bool subset = true;
        for (std::size_t i = 0; i < 6; ++i)
            subset = subset && std::isupper(static_cast<unsigned char>(plain[i]));
        if (subset) plain.erase(0, 7);
    }
    return plain;
}

// Whether a font descriptor carries the font's program.
bool carries_font_file(QPDFObjectHandle descriptor) {
    // A font with no descriptor passes a null object, which is no dictionary and so counts as not
    // embedded.
    return descriptor.isDictionary() &&
           (descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") ||
            descriptor.hasKey("/FontFile3"));
}

// Walks resource dictionaries, each once: the fonts they name, and the forms inside them with
// resources of their own.
class FontWalk {
  public:
    void resources(QPDFObjectHandle resources) {
        // resources, stream and font call each other, and a form can lead back to resources
        // already open; the visit check is what ends such a loop.
        if (!resources.isDictionary() || !first_visit(resources)) return;
        QPDFObjectHandle fonts = resources.getKey("/Font");
        if (fonts.isDictionary()) {
            for (const std::string& key : fonts.getKeys()) font(fonts.getKey(key));
        }
        QPDFObjectHandle objects = resources.getKey("/XObject");
        if (objects.isDictionary()) {
            for (const std::string& key : objects.getKeys()) stream(objects.getKey(key));
        }
    }

    // A form, an appearance stream or a Type 3 glyph's resources.
    void stream(QPDFObjectHandle object) {
        if (!object.isStream()) return;
        // An image is a stream too, but has no /Resources; the null object then ends the walk in
        // resources.
        resources(object.getDict().getKey("/Resources"));
    }

    void annotations(QPDFObjectHandle annots) {
        if (!annots.isArray()) return;
        for (int i = 0; i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle appearance = annots.getArrayItem(i);
            if (!appearance.isDictionary()) continue;
            appearance = appearance.getKey("/AP");
            if (!appearance.isDictionary()) continue;
            for (const std::string& kind : appearance.getKeys()) {
                QPDFObjectHandle entry = appearance.getKey(kind);
                // An appearance is either one stream or a dictionary of streams by state, as a
                // check box has for on and off.
                if (entry.isStream()) {
                    stream(entry);
                } else if (entry.isDictionary()) {
                    for (const std::string& state : entry.getKeys()) stream(entry.getKey(state));
                }
            }
        }
    }

    std::set<std::string> embedded;
    std::set<std::string> unembedded;

  private:
    bool first_visit(QPDFObjectHandle object) {
        // Direct objects have no number of their own to remember, so they are walked each time.
        // This cannot loop, since a cycle in a PDF has to pass through an indirect object.
        // Indirect ones are keyed by number and generation, such as "12 0".
        if (!object.isIndirect()) return true;
        return m_seen.insert(object.getObjGen().unparse(' ')).second;
    }

    void font(QPDFObjectHandle font) {
        if (!font.isDictionary() || !first_visit(font)) return;
        QPDFObjectHandle base = font.getKey("/BaseFont");
        const std::string subtype =
            font.getKey("/Subtype").isName() ? font.getKey("/Subtype").getName() : "";
        if (subtype == "/Type3") {
            // Its glyphs are drawn by the file's own procedures; their resources may name fonts.
            const std::string name =
                font.getKey("/Name").isName() ? font.getKey("/Name").getName() : "[Type 3]";
            // A Type 3 font has no font file to look for, so it counts as embedded without the
            // descriptor test.
            embedded.insert(font_display_name(name));
            resources(font.getKey("/Resources"));
            return;
        }
        if (!base.isName()) return;
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        // A composite font keeps its descriptor in its descendant font, not in its own dictionary.
        if (subtype == "/Type0") {
            QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
            if (descendants.isArray() && descendants.getArrayNItems() > 0) {
                descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
            }
        }
        (carries_font_file(descriptor) ? embedded : unembedded)
            .insert(font_display_name(base.getName()));
    }

    std::set<std::string> m_seen;
};

std::optional<int> whole_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The end test refuses trailing text, so "2" gives 2 but "2b" gives nothing. A number too
    // large for long comes back as the largest long and fails the upper bound.
    if (*end != '\0' || number < 0 || number > 1000) return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace

std::string xmp_property(const std::string& packet, const std::string& name) {
    const std::string element = "<" + name + ">";
    std::size_t at = packet.find(element);
    if (at != std::string::npos) {
        at += element.size();
        const std::size_t end = packet.find('<', at);
        if (end != std::string::npos) return packet.substr(at, end - at);
    }
    const std::string attribute = name + "=";
    at = packet.find(attribute);
    // The size test keeps the read of the quote below inside the packet when the text ends at the
    // equals sign.
    if (at == std::string::npos || at + attribute.size() >= packet.size()) return "";
    at += attribute.size();
    const char quote = packet[at];
    if (quote != '"' && quote != '\'') return "";
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    const std::size_t end = packet.find(quote, at + 1);
    if (end == std::string::npos) return "";
    return packet.substr(at + 1, end - at - 1);
}

std::optional<PdfFacts> read_pdf_facts(const std::filesystem::path& pdf) {
    try {
        QPDF file;
        file.setSuppressWarnings(true);
        file.processFile(pdf.c_str());
        PdfFacts facts;
        QPDFObjectHandle catalog = file.getRoot();
        facts.structure_tree = catalog.hasKey("/StructTreeRoot");
        QPDFObjectHandle metadata = catalog.getKey("/Metadata");
        if (metadata.isStream()) {
            // Filters are undone first, since the search needs plain text. A stream that cannot be
            // decoded throws, and the whole file then yields no facts.
            const std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_generalized);
            const std::string packet(reinterpret_cast<const char*>(data->getBuffer()),
                                     data->getSize());
            facts.pdfa_part = whole_number(xmp_property(packet, "pdfaid:part"));
            facts.pdfa_conformance = xmp_property(packet, "pdfaid:conformance");
            facts.pdfua_part = whole_number(xmp_property(packet, "pdfuaid:part"));
        }
        FontWalk walk;
        const std::vector<QPDFObjectHandle>& pages = file.getAllPages();
        facts.pages = static_cast<int>(pages.size());
        for (QPDFObjectHandle page : pages) {
            QPDFPageObjectHelper helper(page);
            // Resources may be inherited from a parent in the page tree, which the helper looks up
            // and a plain getKey would miss. The false asks it not to copy shared ones.
            walk.resources(helper.getAttribute("/Resources", false));
            walk.annotations(page.getKey("/Annots"));
        }
        // The sets iterate in order and without duplicates, so the lists need no sorting.
        facts.embedded_fonts.assign(walk.embedded.begin(), walk.embedded.end());
        facts.unembedded_fonts.assign(walk.unembedded.begin(), walk.unembedded.end());
        return facts;
    } catch (const std::exception&) {
        // A file libqpdf cannot read has no facts to tell; the caller records that.
        return std::nullopt;
    }
}

}  // namespace pravel
