/*
 * Turns the process's arguments into a ConversionOptions record in one pass from left to right.
 * Each argument is looked up in the option table: a match is applied as a setting, a run option's
 * value or an action, and what is left becomes a document or a note about an ignored option.
 * Options that take a value move the shared walk m_walk themselves, so the loop carries on behind
 * what they consumed. Checks that depend on several options wait for the end of the pass, since
 * options may come in any order. Refusals leave as exceptions, milder findings gather in m_notes.
 */
#include "cli/command_line_parser.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "cli/option_spelling.h"
#include "cli/option_table.h"
#include "settings/setting_rules.h"
#include "settings/setting_values.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {

namespace {

// The tag is the one the notes below carry, so refusals worded by the walk and lines noted by the
// parser look alike to the caller.
constexpr OptionSpeech kSpeech{kParseTag, ValueWording::named};

[[noreturn]] void throw_command_line_error(const std::string& text) {
    refuse_option(kParseTag, text);
}

}  // namespace

CommandLineParser::CommandLineParser(int argc, char** argv) : m_walk(argc, argv, kSpeech) {}

void CommandLineParser::parse_command_line() {
    // When this throws, the line that empties the notes is skipped, so a refused command line
    // keeps its notes even with --quiet.
    walk_arguments();
    // A --quiet anywhere on the line drops the notes, which are made before it is seen.
    if (m_options.quiet && m_action == CommandLineAction::convert) m_notes.str("");
}

void CommandLineParser::walk_arguments() {
    bool options_ended = false;
    for (; !m_walk.at_end(); m_walk.advance()) {
        const std::string argument = m_walk.current();
        // After "--" the table is no longer asked, so "-d" or a second "--" is then added as a
        // document.
        const OptionRow* option = options_ended ? nullptr : find_option(argument);
        if (option == nullptr) {
            add_argument(argument, options_ended);
        } else if (option->id == OptionId::end_of_options) {
            options_ended = true;
        } else if (apply_option(*option, argument) == Parsing::stops) {
            // Leaves before check_complete: asking for help must not fail because no document was
            // named or because earlier options do not go together.
            return;
        }
    }
    check_complete();
}

void CommandLineParser::add_argument(const std::string& argument, bool options_ended) {
    // An empty argument has no hyphen to judge by and goes to the else branch, so it is added as a
    // document name.
    if (!options_ended && !argument.empty() && argument[0] == '-') {
        // A misspelt long option would otherwise let its value through as a document (a
        // password file converted into a PDF): the run stops before anything is converted.
        const std::string_view meant = misspelt_long_option(argument);
        if (!meant.empty()) {
            throw_command_line_error("unknown option " + argument + " (did you mean " +
                                     std::string(meant) + "?)");
        }
        // A hyphen alone and any letter the table lacks.
        m_notes << kParseTag << "IGNORED unknown option " << argument << "\n";
    } else {
        m_notes << kParseTag << "adding input file " << argument << "\n";
        m_options.input_files.push_back(argument);
    }
}

CommandLineParser::Parsing CommandLineParser::apply_option(const OptionRow& option,
                                                           const std::string& argument) {
    // A setting's row has the target kind none as well, so it has to be sorted out first.
    // Otherwise it would reach apply_action and be dropped there by the default case.
    if (option.id == OptionId::setting) {
        apply_setting(*option.setting, argument);
    } else if (option.target.kind != OptionValue::none) {
        apply_run_value(option, argument);
    } else {
        return apply_action(option);
    }
    return Parsing::goes_on;
}

CommandLineParser::Parsing CommandLineParser::apply_action(const OptionRow& option) {
    switch (option.id) {
        case OptionId::trace:
            // Takes effect at once and not after the parsing, so "--trace --help" still switches
            // the trace on before the walk stops.
            enable_trace();
            break;
        case OptionId::help:
            m_action = CommandLineAction::print_help;
            return Parsing::stops;
        case OptionId::reference:
            m_action = CommandLineAction::print_reference;
            return Parsing::stops;
        case OptionId::version:
            m_action = CommandLineAction::print_version;
            return Parsing::stops;
        case OptionId::unsupported_without_value:
        case OptionId::unsupported_with_value:
            report_unsupported_option(option);
            break;
        default:
            // The office's own switch, passed through by some callers; not ours to report.
            break;
    }
    return Parsing::goes_on;
}

void CommandLineParser::apply_run_value(const OptionRow& option, const std::string& argument) {
    if (option.target.kind == OptionValue::flag) {
        // A flag consumes no further argument; set ignores the empty value passed here.
        m_walk.set(m_options, option.target, argument, "");
        return;
    }
    // A letter's value may be attached ("-j4", "-d name"); a long option's is the next argument
    // as it is.
    const std::string value =
        option.match == OptionMatch::letter ? m_walk.letter_value() : m_walk.next_value(argument);
    m_walk.set(m_options, option.target, argument, value);
    // Recorded whether or not a server is known yet: --server may still follow on the line, so
    // only settle_server can judge it.
    if (option.server_use == ServerUse::local_only) m_without_field.push_back(argument);
    // Has to come after set, because it reads the members that set has just filled.
    note_run_value(option, argument);
}

void CommandLineParser::note_run_value(const OptionRow& option, const std::string& argument) {
    switch (option.id) {
        case OptionId::sandbox:
            m_notes << kParseTag << "using --sandbox '" << m_options.sandbox_dir << "'\n";
            break;
        case OptionId::server:
            // Kept apart from the value because an empty --server is a choice too: it stops
            // settle_server from falling back to PRAVEL_SERVER.
            m_server_given = true;
            break;
        case OptionId::password_file:
        case OptionId::open_password_file:
        case OptionId::owner_password_file:
            // Read when the run begins (run/run_passwords.h): a refusal then is the run's.
            if (option.target.text != nullptr && (m_options.*option.target.text).empty()) {
                throw_command_line_error("option " + argument + ": the file name is empty");
            }
            // Present from here on, so that the combinations are judged with the encryption
            // asked; the file's password replaces the empty one when the run begins.
            if (option.id == OptionId::open_password_file) {
                m_options.values[SettingId::open_password] = std::string();
            } else if (option.id == OptionId::owner_password_file) {
                m_options.values[SettingId::owner_password] = std::string();
            }
            break;
        default:
            break;
    }
}

void CommandLineParser::apply_setting(const SettingRow& row, const std::string& argument) {
    std::string value;
    // A letter takes a value whatever the row's kind is. A long flag consumes nothing and leaves
    // `value` empty, and any other long option takes the next argument.
    if (row.spelling == CliSpelling::letter) {
        value = m_walk.letter_value();
    } else if (row.kind != ValueKind::flag) {
        value = m_walk.next_value(argument);
    }
    // An accepted value is already stored when this returns; the verdict only says whether the
    // user has to be told something.
    const SettingVerdict verdict = take_setting(row, value);
    const std::string said = "option " + argument + ": argument value '" + value + "' ";
    if (verdict.kind == SettingVerdict::Kind::refused)
        throw_command_line_error(said + verdict.text);
    // A note does not stop the run. It returns before the check for a server, so the option is not
    // recorded in m_without_field.
    if (verdict.kind == SettingVerdict::Kind::noted) {
        m_notes << kParseTag << said << verdict.text << "\n";
        return;
    }
    // A built-in row may decide by the value through its hook, and without a hook it can be sent.
    // Any other row can be sent when it names a field of the form, whatever the value.
    const bool sendable = row.kind == ValueKind::built_in
                              ? row.hooks->sendable == nullptr || row.hooks->sendable(value)
                              : !row.convert_field.empty();
    if (!sendable) {
        // Rebuilt from the name and the value, so that "-Cx" and "-C x" both appear as "-C x" in
        // the refusal; `argument` holds the value only in the attached form.
        m_without_field.push_back(row.spelling == CliSpelling::letter
                                      ? std::string(row.cli_name) + " " + value
                                      : argument);
    }
}

SettingVerdict CommandLineParser::take_setting(const SettingRow& row, const std::string& value) {
    switch (row.kind) {
        case ValueKind::built_in:
            // The hook is given the whole record, not just the row's entry in `values`, and brings
            // its own verdict.
            return row.hooks->cli(m_options, value);
        case ValueKind::flag:
            m_options.values[row.id] = row.cli_value;
            // The stored value comes from the row, since a flag has none on the command line.
            return {};
        case ValueKind::number:
        case ValueKind::text:
            break;
        case ValueKind::not_implemented:
            // Nothing is stored. The value was already consumed by apply_setting, so it is not
            // mistaken for a document.
            return {};
    }
    const std::optional<SettingValue> taken = row_value(row, value);
    if (!taken) {
        // The command line's hints list the words as -o's does, "75|150"; a value of a form of
        // its own is described instead.
        std::string accepted = accepted_values(row);
        if (row.parse != nullptr) {
            return {SettingVerdict::Kind::refused, "is unexpected (expected " + accepted + ")"};
        }
        accepted.erase(std::remove(accepted.begin(), accepted.end(), ' '), accepted.end());
        if (!row.choices.empty()) {
            return {SettingVerdict::Kind::refused, "is unexpected (use " + accepted + ")"};
        }
        // Asked for again because `accepted` has lost its spaces by now, and a description in
        // words would run together.
        return {SettingVerdict::Kind::refused, "is unexpected (use " + accepted_values(row) + ")"};
    }
    m_options.values[row.id] = *taken;
    return {};
}

void CommandLineParser::report_unsupported_option(const OptionRow& option) {
    if (option.id == OptionId::unsupported_without_value) {
        m_notes << kParseTag << "IGNORED unsupported option " << option.name << "\n";
        return;
    }
    // Read although it is ignored: a value standing in the next argument would otherwise be added
    // as a document.
    const std::string value = m_walk.letter_value();
    m_notes << kParseTag << "IGNORED unsupported option " << option.name << value << "\n";
}

void CommandLineParser::check_complete() {
    if (m_options.input_files.empty()) {
        throw_command_line_error("input file missing");
    }
    // Done before the combinations are judged, so that refused_combination sees the finished
    // record.
    settle_page_range(m_options);
    if (const std::optional<std::string> refusal =
            refused_combination(m_options, SettingFront::command_line)) {
        throw_command_line_error(*refusal);
    }
    settle_server();
}

void CommandLineParser::settle_server() {
    if (!m_server_given) {
        // getenv gives null for an unset variable, which must not be assigned to a string; unset
        // and empty both end up as no server.
        const char* variable = std::getenv("PRAVEL_SERVER");
        m_options.server = variable != nullptr ? variable : "";
    }
    if (m_options.server.empty()) {
        if (!m_options.token_file.empty()) {
            throw_command_line_error(
                "option --token-file needs a server (--server URL or PRAVEL_SERVER)");
        }
        return;
    }
    // The server's form has no field for these: sent without them, the documents would be
    // converted otherwise than asked.
    if (!m_without_field.empty()) {
        // Only the first such option is named, in the order typed; the others show up once that
        // one is removed.
        throw_command_line_error("option " + m_without_field.front() +
                                 " cannot be used with a server (--server or PRAVEL_SERVER), "
                                 "which takes no such setting");
    }
}

}  // namespace pravel
