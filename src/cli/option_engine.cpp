/*
 * Walks a borrowed argv and checks the values found there, worded as the program's OptionSpeech
 * asks. ArgumentWalk keeps a single index: next_value and letter_value move it onto the argument
 * they consume, and the caller's advance then steps past it. Each check either returns a usable
 * value or ends in refuse_option, which throws, so callers have no result to test.
 */
#include "cli/option_engine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/option_values.h"
#include "trace/pravel_exception.h"

namespace pravel {

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

}  // namespace

void refuse_option(const char* tag, const std::string& text) {
    throw PravelException(tag + text, kExitCommandLine);
}

ArgumentWalk::ArgumentWalk(int argc, char** argv, OptionSpeech speech)
    : m_argc(argc), m_argv(argv), m_speech(speech) {}

std::string ArgumentWalk::next_value(const std::string& option) {
    if (m_index + 1 >= m_argc) refuse("not enough arguments to evaluate option " + option);
    ++m_index;
    return m_argv[m_index];
}

std::string ArgumentWalk::letter_value() {
    const char* option = m_argv[m_index];
    const char* value = nullptr;
    // An option letter takes two characters with its hyphen, so "-j4" holds its value from offset
    // 2 on, while "-j" needs the next argument.
    if (std::strlen(option) > 2) {
        value = option + 2;
    } else if (m_index + 1 < m_argc) {
        ++m_index;
        // Taken as it is, even when it begins with a hyphen.
        value = m_argv[m_index];
    } else {
        refuse(std::string("not enough arguments to evaluate option ") + option);
    }
    // `value` is set by now, since refuse does not return. A value of white space alone becomes
    // empty.
    return value + std::strspn(value, kWhiteSpace);
}

void ArgumentWalk::refuse(const std::string& text) const { refuse_option(m_speech.tag, text); }

void ArgumentWalk::refuse_value(const std::string& option, const std::string& value,
                                const std::string& wanted) const {
    refuse("option " + option + ": argument value '" + value + "' is unexpected (use " + wanted +
           ")");
}

// Base 10 as strtol reads it, nothing after it. Unlike -s and -e, trailing characters are not
// ignored: "-j 4x" is more likely a typing error than a wish for 4.
long ArgumentWalk::number(const std::string& option, const std::string& value, long least,
                          long most) const {
    // strtol sets errno only on failure, so an ERANGE left from an earlier call would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // An empty value needs its own test, because *end is '\0' there as well.
    const bool read = !value.empty() && end != value.c_str() && *end == '\0' && errno != ERANGE;
    if (m_speech.wording == ValueWording::ranged) {
        if (!read || number < least || number > most) {
            refuse_value(
                option, value,
                "a whole number from " + std::to_string(least) + " to " + std::to_string(most));
        }
        return number;
    }
    // With the default bounds 3000000000 counts as no number, while 0 is told "1 or more" below.
    if (!read || number > most) {
        refuse("option " + option + ": argument value '" + value + "' is not a number");
    }
    if (number < least) refuse_value(option, value, std::to_string(least) + " or more");
    return number;
}

std::uint64_t ArgumentWalk::size(const std::string& option, const std::string& value) const {
    const std::optional<std::uint64_t> size = size_value(value);
    if (!size && m_speech.wording == ValueWording::named) {
        refuse("option " + option + ": argument value '" + value + "' is not a size");
    }
    // In the named wording only a size of 0 is left to refuse here; the ranged one refuses
    // unreadable sizes here too.
    if (!size || *size == 0) refuse_value(option, value, "a size from 1, e.g. 512M or 2G");
    return *size;
}

std::string ArgumentWalk::file(const std::string& option, const std::string& value,
                               std::string_view wanted) const {
    if (value.empty()) refuse_value(option, value, std::string(wanted));
    return value;
}

std::optional<std::pair<std::string, std::string>> split_at_equals(const std::string& argument) {
    if (argument.rfind("--", 0) != 0) return std::nullopt;
    // The first "=" ends the name, so later ones stay in the value.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return std::make_pair(argument.substr(0, equals), argument.substr(equals + 1));
}

}  // namespace pravel
