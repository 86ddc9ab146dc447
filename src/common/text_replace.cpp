/*
 * Replaces in place, resuming after the inserted text, so "a" to "aa" turns "aba" into "aabaa".
 */
#include "common/text_replace.h"

namespace pravel {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace pravel
