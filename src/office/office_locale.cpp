#include "office/office_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <string>

#ifdef __APPLE__
#include <xlocale.h>
#endif

namespace pravel {

namespace {

constexpr const char* kUtf8Ctype = "C.UTF-8";

// The categories that LC_ALL overrides, besides LC_CTYPE (the GNU ones are harmless elsewhere).
constexpr const char* kOtherCategories[] = {
    "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",  "LC_NUMERIC",     "LC_TIME",          "LC_PAPER",
    "LC_NAME",    "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

bool is_utf8_name(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

}  // namespace

bool caller_uses_utf8() {
    // newlocale reads the same variables as setlocale(LC_CTYPE, "") would, without changing this
    // process's locale. A locale that is not installed leaves the office in the C locale.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;
    const bool utf8 = is_utf8_name(::nl_langinfo_l(CODESET, locale));
    ::freelocale(locale);
    return utf8;
}

void use_utf8_character_set(boost::process::environment& environment) {
#ifdef __APPLE__
    (void)environment;
#else
    if (caller_uses_utf8()) return;
    // Not environment.find or operator[]: Boost 1.74's lookup reads past the end of entries
    // shorter than the name; the value comes from this process, whose environment it copies.
    const char* all = std::getenv("LC_ALL");
    if (all != nullptr && *all != '\0') {
        const std::string value = all;
        for (const char* category : kOtherCategories) environment.set(category, value);
        environment.erase("LC_ALL");
    }
    environment.set("LC_CTYPE", kUtf8Ctype);
#endif
}

}  // namespace pravel
