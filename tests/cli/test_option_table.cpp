#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line_parser.h"
#include "cli/option_table.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

const fs::path kSourceDir = PRAVEL_SOURCE_DIR;

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// "PDFA|PDF" and "PDFA  |  PDF" both become "PDFA | PDF".
std::string normalized_value(const std::string& value) {
    std::string result;
    std::istringstream in(value);
    for (std::string word; std::getline(in, word, '|');) {
        if (!result.empty()) result += " | ";
        result += trimmed(word);
    }
    return result;
}

// Option name -> value as documented ("" for an option without a value).
using OptionList = std::map<std::string, std::string>;

// "-d name" -> {"-d", "name"}; a second spelling of the same entry is a documentation error.
void add_entry(OptionList& list, const std::string& entry, const std::string& where) {
    const std::string text = trimmed(entry);
    const auto space = text.find(' ');
    const std::string name = text.substr(0, space);
    const std::string value = space == std::string::npos ? "" : text.substr(space + 1);
    EXPECT_TRUE(list.emplace(name, normalized_value(value)).second)
        << where << " lists " << name << " twice";
}

// The code spans in the first cell of each row of README's option table ("| Option | Meaning |").
OptionList readme_options(const std::string& readme) {
    OptionList list;
    const std::vector<std::string> lines = lines_of(readme);
    std::size_t row = 0;
    while (row < lines.size() && lines[row].rfind("| Option | Meaning |", 0) != 0) ++row;
    EXPECT_LT(row, lines.size()) << "README has no option table";
    for (row += 2; row < lines.size() && lines[row].rfind('|', 0) == 0; ++row) {
        const std::string& line = lines[row];
        std::size_t cell_end = 1;
        while (cell_end < line.size() && !(line[cell_end] == '|' && line[cell_end - 1] != '\\')) {
            ++cell_end;
        }
        const std::string cell = line.substr(1, cell_end - 1);
        for (std::size_t open = cell.find('`'); open != std::string::npos;) {
            const std::size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            std::string span = cell.substr(open + 1, close - open - 1);
            for (auto at = span.find("\\|"); at != std::string::npos; at = span.find("\\|")) {
                span.erase(at, 1);
            }
            add_entry(list, span, "README");
            open = cell.find('`', close + 1);
        }
    }
    return list;
}

// The text a man macro line such as `.BR "\-f PDFA" " | " PDF` prints, fonts dropped.
std::string roff_text(const std::string& line) {
    std::string joined;
    std::size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        if (line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            joined += line.substr(at + 1, close - at - 1);
            at = close == std::string::npos ? close : close + 1;
        } else {
            const std::size_t end = line.find(' ', at);
            joined += line.substr(at, end - at);
            at = end;
        }
    }
    std::string text;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] != '\\' || i + 1 >= joined.size()) {
            text += joined[i];
            continue;
        }
        const char escape = joined[++i];
        if (escape == '-') {
            text += '-';
        } else if (escape == ' ' || escape == '~') {
            text += ' ';
        } else if (escape == 'f') {
            ++i;  // the font letter
        }         // \& and the rest print nothing that matters here
    }
    return text;
}

// The tags of the .TP items in the OPTIONS section; "-h, --help" names two options.
OptionList manual_options(const std::string& roff) {
    OptionList list;
    const std::vector<std::string> lines = lines_of(roff);
    std::size_t row = 0;
    while (row < lines.size() && lines[row] != ".SH OPTIONS") ++row;
    EXPECT_LT(row, lines.size()) << "the manual page has no OPTIONS section";
    for (++row; row < lines.size() && lines[row].rfind(".SH", 0) != 0; ++row) {
        if (lines[row] != ".TP" || row + 1 >= lines.size()) continue;
        const std::string tag = roff_text(lines[++row]);
        std::size_t begin = 0;
        for (std::size_t comma = tag.find(", "); comma != std::string::npos;
             comma = tag.find(", ", begin)) {
            add_entry(list, tag.substr(begin, comma - begin), "the manual page");
            begin = comma + 2;
        }
        add_entry(list, tag.substr(begin), "the manual page");
    }
    return list;
}

OptionList parser_options() {
    OptionList list;
    for (const OptionRow& option : option_table()) {
        if (option.listing == OptionListing::listed) {
            list.emplace(std::string(option.name), std::string(option.value));
        }
    }
    return list;
}

std::string shown(const std::string& name, const std::string& value) {
    return value.empty() ? name : name + " " + value;
}

// Adding an option means adding it to the parser's table, README's option table and the manual
// page; this says which of them lacks it, or where its values differ.
TEST(OptionListTest, ParserReadmeAndManualPageListTheSameOptions) {
    const std::map<std::string, OptionList> lists = {
        {"the parser's option table", parser_options()},
        {"README's option table", readme_options(file_text(kSourceDir / "README.md"))},
        {"the manual page's OPTIONS", manual_options(file_text(kSourceDir / "doc" / "pravel.1"))},
    };
    std::set<std::string> names;
    for (const auto& [where, list] : lists) {
        EXPECT_FALSE(list.empty()) << where << " lists no option";
        for (const auto& [name, value] : list) names.insert(name);
    }
    const OptionList& parser = lists.at("the parser's option table");
    for (const std::string& name : names) {
        std::string listed_by;
        std::string value;
        for (const auto& [where, list] : lists) {
            const auto entry = list.find(name);
            if (entry == list.end()) continue;
            listed_by += (listed_by.empty() ? "" : ", ") + where;
            value = entry->second;
        }
        const auto known = parser.find(name);
        if (known != parser.end()) value = known->second;
        for (const auto& [where, list] : lists) {
            const auto entry = list.find(name);
            if (entry == list.end()) {
                ADD_FAILURE() << where << " lacks " << shown(name, value) << " (listed in "
                              << listed_by << ")";
            } else if (entry->second != value) {
                ADD_FAILURE() << where << " shows " << shown(name, entry->second) << ", "
                              << (known != parser.end() ? "the parser's table " : "others ")
                              << shown(name, value);
            }
        }
    }
}

// The words an option takes, as its table row lists them: "PDFA | PDF" -> {"PDFA", "PDF"}.
// Placeholders ("name", "number") begin with a lower-case letter and list no words.
std::vector<std::string> value_words(const OptionRow& option) {
    std::vector<std::string> words;
    const std::string value = normalized_value(std::string(option.value));
    if (value.empty() || std::islower(static_cast<unsigned char>(value[0]))) return words;
    std::istringstream in(value);
    for (std::string word; std::getline(in, word, '|');) words.push_back(trimmed(word));
    return words;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct ParseOutcome {
    std::string error;  // the exception's message, empty if none
    std::string lines;  // what the parser wrote on standard error
};

ParseOutcome parse(const std::vector<std::string>& arguments) {
    std::vector<std::string> strings{"pravel"};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    CommandLineParser parser(static_cast<int>(strings.size()), argv.data());
    test::CerrCapture captured;
    ParseOutcome outcome;
    try {
        parser.parse_command_line();
    } catch (const PravelException& e) {
        outcome.error = e.message;
    }
    outcome.lines = captured.text() + parser.notes();
    return outcome;
}

// The words listed in "... (use PDF|PDFA)", upper-cased; empty when the text lists none.
std::set<std::string> words_in_use_hint(const std::string& text) {
    std::set<std::string> words;
    const auto open = text.find("(use ");
    if (open == std::string::npos) return words;
    const auto close = text.find(')', open);
    std::istringstream in(text.substr(open + 5, close - open - 5));
    for (std::string word; std::getline(in, word, '|');) words.insert(upper(word));
    return words;
}

// The documented words of an option are ones its parser accepts: each is taken without a word,
// and the hint given for a wrong one names none that the table lacks.
// --help is made from the table: a row without its line would leave the option unexplained.
TEST(OptionListTest, EveryOptionHasAReferenceLine) {
    for (const OptionRow& option : option_table()) {
        EXPECT_FALSE(option.help.empty()) << option.name;
        EXPECT_EQ(std::string(option.help).find('\n'), std::string::npos) << option.name;
    }
}

// A run option's row is applied by its value columns alone: a row that documents a value but
// reads none would be taken as an action and its value as a document, and a kind without its
// member would set nothing.
TEST(OptionListTest, RunOptionRowsReadTheValueTheyDocument) {
    for (const OptionRow& option : option_table()) {
        if (option.id == OptionId::setting || option.group == OptionGroup::ignored) continue;
        const bool reads_value =
            option.target.kind != OptionValue::none && option.target.kind != OptionValue::flag;
        EXPECT_EQ(reads_value, !option.value.empty()) << option.name;
        bool has_member = true;
        switch (option.target.kind) {
            case OptionValue::none:
                break;
            case OptionValue::flag:
                has_member = option.target.flag != nullptr;
                break;
            case OptionValue::text:
            case OptionValue::file:
                has_member = option.target.text != nullptr;
                break;
            case OptionValue::count:
                has_member = option.target.count != nullptr;
                break;
            case OptionValue::seconds:
                has_member = option.target.seconds != nullptr;
                break;
            case OptionValue::size:
                has_member = option.target.size != nullptr;
                break;
            case OptionValue::own:
                has_member = option.target.own != nullptr;
                break;
        }
        EXPECT_TRUE(has_member) << option.name;
    }
}

// README shows --help's reference as the program prints it, indented as a block.
TEST(OptionListTest, ReadmeShowsTheReferenceAsPrinted) {
    std::ostringstream printed;
    std::streambuf* const saved = std::cout.rdbuf(printed.rdbuf());
    CommandLineParser::print_reference();
    std::cout.rdbuf(saved);
    std::string block;
    for (const std::string& line : lines_of(printed.str())) {
        block += line.empty() ? "\n" : "    " + line + "\n";
    }
    EXPECT_NE(file_text(kSourceDir / "README.md").find(block), std::string::npos)
        << "README lacks the block\n"
        << block;
}

TEST(OptionListTest, DocumentedValueWordsAreTheParsersWords) {
    for (const OptionRow& option : option_table()) {
        const std::vector<std::string> words = value_words(option);
        if (words.empty()) continue;
        const std::string name(option.name);
        std::set<std::string> documented;
        for (const std::string& word : words) {
            documented.insert(upper(word));
            const ParseOutcome accepted = parse({name, word, "doc"});
            EXPECT_EQ(accepted.error, "") << name << " " << word;
            EXPECT_EQ(accepted.lines, std::string(kParseTag) + "adding input file doc\n")
                << name << " " << word;
        }
        const ParseOutcome rejected = parse({name, "no-such-value", "doc"});
        const std::set<std::string> hinted =
            words_in_use_hint(rejected.error.empty() ? rejected.lines : rejected.error);
        // The hint may name fewer words than there are (-f keeps its old text), never others.
        for (const std::string& word : hinted) {
            EXPECT_EQ(documented.count(word), 1u)
                << name << " hints at " << word
                << ", which the table does not list: " << rejected.error << rejected.lines;
        }
    }
}

}  // namespace
}  // namespace pravel
