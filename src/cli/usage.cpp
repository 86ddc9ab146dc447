// The usage screen and the reference of CommandLineParser.
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line_parser.h"
#include "cli/option_table.h"

namespace pravel {

namespace {

// Column widths of the usage screen.
constexpr std::size_t kShortOptionWidth = 15;
// The widest entry set in this column, "-o Screen | Print", has 17 characters, which leaves five
// spaces before its description.
constexpr std::size_t kLongOptionWidth = 22;
// "LibreOffice error or unknown error:" has 35 characters, so one space remains; a longer label
// needs a larger width.
constexpr std::size_t kRangeLabelWidth = 36;
constexpr std::size_t kCodeWidth = 9;
// An entry of the reference longer than this does not widen its group's name column.
constexpr std::size_t kReferenceNameLimit = 24;

// Never cuts: text as wide as the column or wider comes back unchanged. The comparison also keeps
// the unsigned subtraction from wrapping round to a huge count.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

void line(const std::string& text = {}) { std::cout << text << std::endl; }

// Adds no gap of its own, so `width` must exceed the length of `left` or the two texts touch.
void column_line(const std::string& left, std::size_t width, const std::string& right) {
    line(padded(left, width) + right);
}

// There is no default case, so compilers that check switches over enums can warn when a new group
// lacks a title. The ignored group leaves the switch for the final return, which the function
// needs anyway.
const char* group_title(OptionGroup group) {
    switch (group) {
        case OptionGroup::output:
            return "Where the PDF goes:";
        case OptionGroup::export_settings:
            return "What the export does:";
        case OptionGroup::run:
            return "How the run goes:";
        case OptionGroup::service:
            return "Converting through a pravel-server:";
        case OptionGroup::information:
            return "Information and output:";
        case OptionGroup::ignored:
            break;
    }
    return "Accepted for other converters' command lines:";
}

// "-d name" for one option; the names of the rows that follow it with the same id, value and
// help join it ("-F, -M value").
std::string reference_entry(const std::vector<OptionRow>& table, std::size_t& row) {
    // `row` is both input and output: it is left on the last row joined, so the caller's own
    // increment goes on to the first row not yet used.
    std::string names(table[row].name);
    // The bound is tested first, as the comparisons read the next row. Comparing the setting keeps
    // settings apart, since they all share one id. Only neighbours are joined, so rows meant to
    // share an entry must be adjacent in the table.
    while (row + 1 < table.size() && table[row + 1].id == table[row].id &&
           table[row + 1].setting == table[row].setting &&
           table[row + 1].value == table[row].value && table[row + 1].help == table[row].help) {
        names += ", " + std::string(table[++row].name);
    }
    return table[row].value.empty() ? names : names + " " + std::string(table[row].value);
}

void print_group(OptionGroup group) {
    const std::vector<OptionRow>& table = option_table();
    std::vector<std::pair<std::string, std::string_view>> entries;
    for (std::size_t row = 0; row < table.size(); ++row) {
        // The listing column is not consulted: unlisted options are printed here too, under the
        // ignored group's title.
        if (table[row].group != group) continue;
        const std::string_view help = table[row].help;
        entries.emplace_back(reference_entry(table, row), help);
    }
    std::size_t width = 0;
    for (const auto& entry : entries) {
        // In the run group "--password-file file" sets the width to 20. "--owner-password-file
        // file" has 26 characters, so it does not count, and its help simply starts six columns
        // further right.
        if (entry.first.size() <= kReferenceNameLimit) width = std::max(width, entry.first.size());
    }
    line(group_title(group));
    for (const auto& [names, help] : entries) {
        line("  " + padded(names, width) + "  " + std::string(help));
    }
    line();
}

}  // namespace

void CommandLineParser::print_reference() {
    line("Usage: pravel docpath_1 [...docpath_n] [options]");
    line();
    // Written out by hand in the order of OptionGroup; a new group is not printed until it is
    // added here.
    for (const OptionGroup group :
         {OptionGroup::output, OptionGroup::export_settings, OptionGroup::run, OptionGroup::service,
          OptionGroup::information, OptionGroup::ignored}) {
        print_group(group);
    }
    line("A letter option takes its value attached (-p out) or as the next argument; a long");
    line("option takes it as the next argument. Environment: PRAVEL_SERVER names the server.");
    line();
    line("Exit status: 0 success; 10...19 command line error; 20...29 processing error (21: an");
    line("input file is already open or missing); 30...39 LibreOffice error or unknown error");
    line("(35: LibreOffice not found); a run ended by a signal ends by that signal.");
}

// Unlike the reference, this screen is fixed text that does not read the option table, so a
// changed letter option has to be changed here as well.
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
    // An empty left column continues the description above it, aligned with it.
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
    // Single codes from within the ranges above: 21 is a processing error, 35 and 36 belong to the
    // LibreOffice range.
    line("Specific return values:");
    column_line("21", kCodeWidth, "Input file is already open");
    column_line("35", kCodeWidth, "LibreOffice not found");
    column_line("36", kCodeWidth,
                "LibreOffice not found - could not connect to given UNO instance");
    line();
}

}  // namespace pravel
