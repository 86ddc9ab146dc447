#include "document/font_check.h"

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "document/macro_protocol.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// One configuration for the process, loaded when first needed: loading reads the font caches,
// and the fonts installed do not change under a run. Fontconfig's matching may be called from
// several threads, its configuration's first load not: the mutex covers both, which costs little
// next to an office's conversion.
std::mutex& fontconfig_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Fontconfig's configuration and caches, released when the process ends.
class Fontconfig {
  public:
    Fontconfig() : m_config(FcInitLoadConfigAndFonts()) {}
    ~Fontconfig() {
        if (m_config != nullptr) FcConfigDestroy(m_config);
        FcFini();
    }
    Fontconfig(const Fontconfig&) = delete;
    Fontconfig& operator=(const Fontconfig&) = delete;
    [[nodiscard]] FcConfig* config() const { return m_config; }

  private:
    FcConfig* m_config;
};

FcConfig* fontconfig() {
    static const Fontconfig instance;
    return instance.config();
}

bool same_family(const FcChar8* family, const std::string& name) {
    return FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name.c_str())) == 0;
}

struct Match {
    bool installed = false;
    std::string family;  // the family matched in its place; empty when nothing matches
};

// Must hold fontconfig_mutex().
Match match_family(FcConfig* config, const std::string& name) {
    Match match;
    const Pattern pattern(FcPatternCreate());
    if (!pattern || config == nullptr) return match;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern found(FcFontMatch(config, pattern.get(), &result));
    if (!found) return match;
    // A font carries its family under several names (e.g. a localised one): any of them counts.
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(found.get(), FC_FAMILY, k, &family) == FcResultMatch; ++k) {
        if (k == 0) match.family = reinterpret_cast<const char*>(family);
        if (same_family(family, name)) match.installed = true;
    }
    return match;
}

// The generic families (CSS's and fontconfig's own): a name for whatever the system sets such
// text in, never a font that could be missing.
bool is_generic_family(const std::string& name) {
    for (const char* generic : {"sans", "sans-serif", "serif", "monospace", "mono", "cursive",
                                "fantasy", "system-ui", "emoji", "math"}) {
        if (same_family(reinterpret_cast<const FcChar8*>(generic), name)) return true;
    }
    return false;
}

std::vector<std::string> alternatives(const std::string& name) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    while (start <= name.size()) {
        const std::string::size_type end = std::min(name.find(';', start), name.size());
        std::string part = name.substr(start, end - start);
        const auto first = part.find_first_not_of(' ');
        const auto last = part.find_last_not_of(' ');
        if (first != std::string::npos) names.push_back(part.substr(first, last - first + 1));
        start = end + 1;
    }
    return names;
}

}  // namespace

fs::path named_fonts_path(const fs::path& temporary_pdf) {
    return macro_file(temporary_pdf, MacroFile::fonts);
}

std::vector<ReplacedFont> replaced_fonts(const std::vector<std::string>& named) {
    std::vector<ReplacedFont> replaced;
    const std::lock_guard<std::mutex> lock(fontconfig_mutex());
    FcConfig* config = fontconfig();
    for (const std::string& name : named) {
        const std::vector<std::string> names = alternatives(name);
        if (names.empty()) continue;
        std::string replacement;
        bool installed = false;
        for (const std::string& alternative : names) {
            if (is_generic_family(alternative)) {
                installed = true;
                break;
            }
            const Match match = match_family(config, alternative);
            if (match.installed) {
                installed = true;
                break;
            }
            if (replacement.empty()) replacement = match.family;
        }
        if (!installed) replaced.push_back({names.front(), replacement});
    }
    return replaced;
}

std::vector<ReplacedFont> replaced_fonts_of(const fs::path& temporary_pdf) {
    std::ifstream in(named_fonts_path(temporary_pdf));
    std::vector<std::string> named;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) named.push_back(line);
    }
    return replaced_fonts(named);
}

std::string replaced_fonts_line(const std::string& input,
                                const std::vector<ReplacedFont>& replaced) {
    std::string line =
        std::string(kConvertTag) + "'" + input + "': fonts not installed, replaced: ";
    for (std::size_t k = 0; k < replaced.size(); ++k) {
        if (k > 0) line += ", ";
        line += replaced[k].named + " -> " +
                (replaced[k].replacement.empty() ? "(none)" : replaced[k].replacement);
    }
    return line + "\n";
}

std::string strict_fonts_refusal(const std::string& input) {
    return std::string(kConvertTag) + "'" + input +
           "' is not converted: --strict-fonts accepts no replaced font\n";
}

}  // namespace pravel
