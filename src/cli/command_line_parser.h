#pragma once

#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// What the command line asks for once it has been parsed.
enum class CommandLineAction {
    convert,        // convert the documents in options()
    print_help,     // --help or -h: the usage screen, nothing else
    print_version,  // --version: the banner, nothing else
};

// Fills a ConversionOptions record from the process's arguments. Built once, parses once, then
// only read. Errors are PravelException with exit code 10; warnings go to standard error.
class CommandLineParser {
  public:
    // argv is borrowed, never copied or changed; it must outlive the parser.
    CommandLineParser(int argc, char** argv);

    // Walks all arguments once and fills the options; may turn the trace switch on. Stops at
    // --help, -h or --version (see action()); the arguments after them are not examined, and no
    // document is then needed. After "--" every argument is a document.
    void parse_command_line();

    // The value of the option at the current index, attached or in the next argument (which is
    // then consumed); leading white space is skipped.
    std::string option_value();
    // option_value() read as a base-10 signed 32-bit integer, like std::strtol.
    int int_option_value();

    // The usage screen, on standard output.
    void print_usage() const;

    [[nodiscard]] const ConversionOptions& options() const { return m_options; }
    [[nodiscard]] CommandLineAction action() const { return m_action; }

  private:
    // The next argument, the value of a long option (`option`), which is consumed; throws when
    // there is none.
    std::string next_value(const std::string& option);
    // -f: sets pdf_variant and pdf_level from `value` (any letter case), or throws.
    void set_output_format(const std::string& option, const std::string& value);

    int m_index = 1;
    int m_argc;
    char** m_argv;
    ConversionOptions m_options;
    CommandLineAction m_action = CommandLineAction::convert;
};

}  // namespace pravel
