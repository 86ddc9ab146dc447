// The usage screen of CommandLineParser.
#include <cstddef>
#include <iostream>
#include <string>

#include "cli/command_line_parser.h"

namespace pravel {

namespace {

// Column widths of the usage screen.
constexpr std::size_t kShortOptionWidth = 15;
constexpr std::size_t kLongOptionWidth = 22;
constexpr std::size_t kRangeLabelWidth = 36;
constexpr std::size_t kCodeWidth = 9;

std::string padded(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

void line(const std::string& text = {}) { std::cout << text << std::endl; }

void column_line(const std::string& left, std::size_t width, const std::string& right) {
    line(padded(left, width) + right);
}

}  // namespace

void CommandLineParser::print_usage() const {
    line();
    line("Usage:");
    line();
    line("Pravel docpath_1 [...docpath_n] [options]");
    line();
    line("Options:");
    line();
    column_line("-d name", kShortOptionWidth,
                "Name for exported document, default is old name + .pdf.");
    column_line("-p path", kShortOptionWidth,
                "Output path, default is the same as the input path.");
    column_line("-w", kShortOptionWidth,
                "Overwrite output file, default is creating indexed name.");
    line();
    column_line("-f PDFA | PDF", kLongOptionWidth, "Output format, default is PDFA.");
    column_line("-s number", kLongOptionWidth, "Start page of page range.");
    column_line("-e number", kLongOptionWidth, "End page of page range,");
    column_line("", kLongOptionWidth, "default for page range is all pages.");
    column_line("-b OOo | No", kLongOptionWidth, "Include bookmarks, default is no bookmarks.");
    column_line("-o Screen | Print", kLongOptionWidth,
                "Optimize for Screen or Print, default is Screen.");
    column_line("-y Large", kLongOptionWidth, "Use paper size 3m x 3m for spreadsheets,");
    column_line("", kLongOptionWidth, "default is the paper size of the document.");
    line();
    line("The options must be separated by at least one space character.");
    line("The space between the option and the value can be omitted.");
    line("If -d is specified without extension then .pdf is appended.");
    line();
    line("Return value:");
    line("If successful, the program returns Zero.");
    line();
    line("Return values in case of error:");
    column_line("Command line error:", kRangeLabelWidth, "10...19");
    column_line("Processing error:", kRangeLabelWidth, "20...29");
    column_line("LibreOffice error or unknown error:", kRangeLabelWidth, "30...39");
    line();
    line("Specific return values:");
    column_line("21", kCodeWidth, "Input file is already open");
    column_line("35", kCodeWidth, "LibreOffice not found");
    column_line("36", kCodeWidth,
                "LibreOffice not found - could not connect to given UNO instance");
    line();
}

}  // namespace pravel
