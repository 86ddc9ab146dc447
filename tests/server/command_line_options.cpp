/*
 * Runs the command line parser over an argument list and returns the options it arrives at.
 */
#include "server/command_line_options.h"

#include <gtest/gtest.h>

#include "cli/command_line_parser.h"

namespace pravel::test {

ConversionOptions from_command_line(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "pravel");
    arguments.push_back("a.docx");
    // These pointers reach into the strings of arguments, so both additions must come first: a
    // later one could reallocate the vector and leave them dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    CommandLineParser parser(static_cast<int>(argv.size()), argv.data());
    testing::internal::CaptureStderr();  // the parser's "adding input file" line
    parser.parse_command_line();
    testing::internal::GetCapturedStderr();
    return parser.options();
}

}  // namespace pravel::test
