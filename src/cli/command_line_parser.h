#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/conversion_options.h"
#include "cli/option_engine.h"
#include "cli/option_table.h"

namespace pravel {

// What the command line asks for once it has been parsed.
enum class CommandLineAction {
    convert,          // convert the documents in options()
    print_help,       // -h: the usage screen, nothing else
    print_reference,  // --help: every option with its values and default, nothing else
    print_version,    // --version: the banner, nothing else
};

// Fills a ConversionOptions record from the process's arguments. Built once, parses once, then
// only read. Errors are PravelException with exit code 10; warnings are notes for the caller.
class CommandLineParser {
  public:
    // argv is borrowed, never copied or changed; it must outlive the parser.
    CommandLineParser(int argc, char** argv);

    // Walks all arguments once and fills the options; may turn the trace switch on. Stops at
    // --help, -h or --version (see action()); the arguments after them are not examined, and no
    // document is then needed. After "--" every argument is a document. With --quiet (and no
    // error) its notes and warnings are dropped.
    void parse_command_line();

    // The lines the parsing noted (tagged, each with its newline: documents added, options
    // ignored, values not understood), for the caller to write; all of them when the parsing
    // threw, none after a parse with --quiet. Nothing is printed by the parser.
    [[nodiscard]] std::string notes() const { return m_notes.str(); }

    // The usage screen, on standard output.
    void print_usage() const;
    // The reference of every option in the option table, grouped, one line each (its names, its
    // value, what it does and its default), then the exit statuses; on standard output.
    static void print_reference();

    [[nodiscard]] const ConversionOptions& options() const { return m_options; }
    [[nodiscard]] CommandLineAction action() const { return m_action; }

  private:
    enum class Parsing { goes_on, stops };

    // parse_command_line's work, its lines in m_notes as they come.
    void walk_arguments();

    // An argument that is no option: a document, or (before "--") an unknown option, ignored.
    void add_argument(const std::string& argument, bool options_ended);
    // Applies one option (not "--"): a setting, a run option's value, or its action;
    // Parsing::stops after --help, -h or --version.
    [[nodiscard]] Parsing apply_option(const OptionRow& option, const std::string& argument);
    // The options without a value of their own: --trace, -h, --help, --version, -B, -F, -M and
    // the office's switch.
    [[nodiscard]] Parsing apply_action(const OptionRow& option);
    // A run option's value (its row's value_kind), read and checked, into its member.
    void apply_run_value(const OptionRow& option, const std::string& argument);
    // What a run option's value further means: --sandbox's line, that --server was given, an
    // empty --password-file refused.
    void note_run_value(const OptionRow& option, const std::string& argument);
    // A setting (settings/setting_table.h): its value, attached or next for a letter, next for a
    // long option with a value; refused values stop the run, noted ones give a line. A value
    // a server cannot be sent is remembered for settle_server.
    void apply_setting(const SettingRow& row, const std::string& argument);
    // Takes `value` into the options as `row` reads it.
    [[nodiscard]] SettingVerdict take_setting(const SettingRow& row, const std::string& value);
    // -B, -F, -M: a line saying they are ignored.
    void report_unsupported_option(const OptionRow& option);
    // After the last argument: a document is needed; the page range is put together; the server
    // is settled.
    void check_complete();
    // The server: --server when given (empty: none), else PRAVEL_SERVER (empty: none). With a
    // server, an option the server's form has no field for is an error, and so is --token-file
    // without one.
    void settle_server();

    ArgumentWalk m_walk;
    ConversionOptions m_options;
    CommandLineAction m_action = CommandLineAction::convert;
    bool m_server_given = false;
    // The options given that the server's form has no field for, as typed ("--timeout", "-C x").
    std::vector<std::string> m_without_field;
    std::ostringstream m_notes;
};

}  // namespace pravel
