#pragma once

#include <boost/process/environment.hpp>

namespace pravel {

// The office turns file URLs into paths in the character set of its LC_CTYPE locale: under a
// locale that is not UTF-8 (C, POSIX, an 8-bit or missing locale) it cannot reach a path with
// non-ASCII letters. When the caller's character set (as LC_ALL, LC_CTYPE and LANG select it)
// is not UTF-8, this sets LC_CTYPE to C.UTF-8 in `environment`; an LC_ALL, which would override
// it, is replaced by the same value in each of the other categories, so only the character set
// changes. Under a UTF-8 locale, and on macOS (whose file names are UTF-8 whatever the locale),
// the environment is left as it is.
void use_utf8_character_set(boost::process::environment& environment);

// True when the locale that LC_ALL, LC_CTYPE and LANG of this process select exists and uses
// UTF-8.
[[nodiscard]] bool caller_uses_utf8();

}  // namespace pravel
