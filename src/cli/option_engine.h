#pragma once

#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pravel {

// The engine both programs read their command lines with: pravel's option table
// (cli/option_table.h) and pravel-server's (server/server_options.h) are tables of rows over
// their own record, and this engine finds a row for an argument, takes its value and checks it
// into the row's member, and words what it refuses.

// How an argument is recognised as a row's option.
enum class OptionMatch {
    whole,   // the argument is the name, exactly
    prefix,  // the argument begins with the name; no value is taken
    letter,  // the argument begins with the name ("-d"); a value may be attached
};

// How a row's value is read and checked, and so which of its target's members it sets.
enum class OptionValue {
    none,     // no value: the option's own action (--help, --trace, -B, ...), or a setting's row
    flag,     // no value: sets `flag`
    text,     // any text into `text`
    file,     // a name, never empty, into `text`; `wanted` says what it names
    count,    // a whole number from `least` to `most` into `count`
    seconds,  // whole seconds from `least` to `most` into `seconds`
    size,     // a size from 1 (cli/option_values.h) into `size`
    own,      // a form of the table's own: `own` reads it into the record
};

// How a program words a value it refuses.
enum class ValueWording {
    // A value that is no number (or no size) says so ("is not a number"); one below the least
    // says "(use 1 or more)": pravel's.
    named,
    // Every refused value says what is taken ("(use a whole number from 1 to 256)"):
    // pravel-server's.
    ranged,
};

// A program's way of reading its command line.
struct OptionSpeech {
    const char* tag;  // of every refusal (kParseTag, kServerTag)
    ValueWording wording;
};

class ArgumentWalk;

// A row's value columns over `Record`, the record its table fills.
template <typename Record>
struct OptionTarget {
    OptionValue kind = OptionValue::none;
    bool Record::*flag = nullptr;
    std::string Record::*text = nullptr;
    int Record::*count = nullptr;
    std::chrono::seconds Record::*seconds = nullptr;
    std::uint64_t Record::*size = nullptr;
    // count and seconds: the bounds, by default the command line's (1 up to what an int holds).
    long least = 1;
    long most = std::numeric_limits<std::int32_t>::max();
    std::string_view wanted = "a file name";  // file: what a refused (empty) value should be
    // OptionValue::own: reads `value` of `option` (as typed) into the record (into the member
    // `target` names, where one reader serves several rows), refusing by the walk's words.
    void (*own)(Record& record, const OptionTarget& target, const ArgumentWalk& walk,
                const std::string& option, const std::string& value) = nullptr;
};

// The refusal every check ends with: PravelException (10), its message `tag` + `text`.
[[noreturn]] void refuse_option(const char* tag, const std::string& text);

// The arguments one parse walks, from the first after the program's name, and the checks of
// their values in the program's words. argv is borrowed; it must outlive the walk.
class ArgumentWalk {
  public:
    ArgumentWalk(int argc, char** argv, OptionSpeech speech);

    [[nodiscard]] bool at_end() const { return m_index >= m_argc; }
    [[nodiscard]] std::string current() const { return m_argv[m_index]; }
    void advance() { ++m_index; }

    // The next argument, the value of `option`, which is consumed; refuses when there is none.
    [[nodiscard]] std::string next_value(const std::string& option);
    // The current letter option's value: attached ("-j4") or the next argument, which is then
    // consumed; leading white space is skipped. Refuses when there is none.
    [[nodiscard]] std::string letter_value();

    [[noreturn]] void refuse(const std::string& text) const;
    // "option <option>: argument value '<value>' is unexpected (use <wanted>)".
    [[noreturn]] void refuse_value(const std::string& option, const std::string& value,
                                   const std::string& wanted) const;

    // Checks `value` of `option` (as typed) as `target` reads it and sets its member; a flag is
    // set without one. Nothing for OptionValue::none.
    template <typename Record>
    void set(Record& record, const OptionTarget<Record>& target, const std::string& option,
             const std::string& value) const;

  private:
    [[nodiscard]] long number(const std::string& option, const std::string& value, long least,
                              long most) const;
    [[nodiscard]] std::uint64_t size(const std::string& option, const std::string& value) const;
    [[nodiscard]] std::string file(const std::string& option, const std::string& value,
                                   std::string_view wanted) const;

    int m_index = 1;
    int m_argc;
    char** m_argv;
    OptionSpeech m_speech;
};

// A long option typed with its value after "=" ("--jobs=4"): the name and the value; nothing for
// any other argument.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> split_at_equals(
    const std::string& argument);

// The row of `rows` that `argument` selects, or nullptr: whole names (and `other`, a whole
// second spelling such as "-j", where the row has one) before prefixes, prefixes before letters,
// so that "-env:..." is not -e.
template <typename Rows, typename Row = std::decay_t<decltype(*std::begin(std::declval<Rows&>()))>>
[[nodiscard]] const Row* find_row(const Rows& rows, std::string_view argument,
                                  std::string_view Row::*other = nullptr) {
    for (const OptionMatch match : {OptionMatch::whole, OptionMatch::prefix, OptionMatch::letter}) {
        for (const Row& row : rows) {
            if (row.match != match) continue;
            const bool found =
                match == OptionMatch::whole
                    ? argument == row.name ||
                          (other != nullptr && !(row.*other).empty() && argument == row.*other)
                    : argument.compare(0, row.name.size(), row.name) == 0;
            if (found) return &row;
        }
    }
    return nullptr;
}

template <typename Record>
void ArgumentWalk::set(Record& record, const OptionTarget<Record>& target,
                       const std::string& option, const std::string& value) const {
    switch (target.kind) {
        case OptionValue::flag:
            record.*target.flag = true;
            break;
        case OptionValue::text:
            record.*target.text = value;
            break;
        case OptionValue::file:
            record.*target.text = file(option, value, target.wanted);
            break;
        case OptionValue::count:
            record.*target.count =
                static_cast<int>(number(option, value, target.least, target.most));
            break;
        case OptionValue::seconds:
            record.*target.seconds =
                std::chrono::seconds(number(option, value, target.least, target.most));
            break;
        case OptionValue::size:
            record.*target.size = size(option, value);
            break;
        case OptionValue::own:
            target.own(record, target, *this, option, value);
            break;
        case OptionValue::none:
            break;
    }
}

}  // namespace pravel
