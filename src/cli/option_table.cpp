#include "cli/option_table.h"

namespace pravel {

namespace {

// The value columns of a run option's row.
OptionSpec flag_row(OptionSpec spec, bool ConversionOptions::*flag) {
    spec.value_kind = OptionValue::flag;
    spec.flag = flag;
    return spec;
}

OptionSpec text_row(OptionSpec spec, std::string ConversionOptions::*text,
                    ServerUse use = ServerUse::sent) {
    spec.value_kind = OptionValue::text;
    spec.text = text;
    spec.server_use = use;
    return spec;
}

OptionSpec file_row(OptionSpec spec, std::string ConversionOptions::*text) {
    spec = text_row(spec, text);
    spec.value_kind = OptionValue::file;
    return spec;
}

OptionSpec count_row(OptionSpec spec, int ConversionOptions::*count) {
    spec.value_kind = OptionValue::count;
    spec.count = count;
    return spec;
}

// The bounds are this machine's: a server has its own, so they cannot go with a document.
OptionSpec seconds_row(OptionSpec spec, std::chrono::seconds ConversionOptions::*seconds) {
    spec.value_kind = OptionValue::seconds;
    spec.seconds = seconds;
    spec.server_use = ServerUse::local_only;
    return spec;
}

OptionSpec size_row(OptionSpec spec, std::uint64_t ConversionOptions::*size) {
    spec.value_kind = OptionValue::size;
    spec.size = size;
    spec.server_use = ServerUse::local_only;
    return spec;
}

std::vector<OptionSpec> setting_options() {
    std::vector<OptionSpec> options;
    for (const SettingRow& row : setting_table()) {
        if (row.spelling == CliSpelling::none) continue;
        const OptionMatch match =
            row.spelling == CliSpelling::letter ? OptionMatch::letter : OptionMatch::whole;
        options.push_back({OptionId::setting, row.cli_name, match, row.cli_placeholder,
                           OptionListing::listed, OptionGroup::export_settings, row.help, &row});
    }
    return options;
}

std::vector<OptionSpec> built_table() {
    using M = OptionMatch;
    using G = OptionGroup;
    std::vector<OptionSpec> table = {
        text_row({OptionId::output_name, "-d", M::letter, "name", OptionListing::listed, G::output,
                  "name of the PDF instead of the document's stem, .pdf appended unless given; "
                  "default: the stem + .pdf"},
                 &ConversionOptions::output_name),
        text_row({OptionId::output_path, "-p", M::letter, "path", OptionListing::listed, G::output,
                  "output directory, created if missing; default: the document's own directory"},
                 &ConversionOptions::output_path),
        flag_row({OptionId::overwrite, "-w", M::letter, "", OptionListing::listed, G::output,
                  "overwrite an existing PDF; default: a numbered name beside it"},
                 &ConversionOptions::overwrite),
    };
    const std::vector<OptionSpec> settings = setting_options();
    table.insert(table.end(), settings.begin(), settings.end());
    const std::vector<OptionSpec> rest = {
        text_row(
            {OptionId::sandbox, "--sandbox", M::whole, "dir", OptionListing::listed, G::run,
             "office profile to use and keep; default: a temporary one, removed after the run"},
            &ConversionOptions::sandbox_dir, ServerUse::local_only),
        count_row({OptionId::jobs, "-j", M::letter, "number", OptionListing::listed, G::run,
                   "offices converting at once, from 1 up; default: one office per document, one "
                   "after the other"},
                  &ConversionOptions::jobs),
        count_row({OptionId::jobs, "--jobs", M::whole, "number", OptionListing::listed, G::run,
                   "the same as -j"},
                  &ConversionOptions::jobs),
        flag_row(
            {OptionId::keep_going, "--keep-going", M::whole, "", OptionListing::listed, G::run,
             "try every document, then print a summary line; default: stop at the first failure"},
            &ConversionOptions::keep_going),
        file_row({OptionId::report, "--report", M::whole, "file", OptionListing::listed, G::run,
                  "write one JSON line per document to the file; default: no report"},
                 &ConversionOptions::report_file),
        file_row({OptionId::resume, "--resume", M::whole, "file", OptionListing::listed, G::run,
                  "skip the documents an earlier run's report shows converted and unchanged; "
                  "default: convert all"},
                 &ConversionOptions::resume_file),
        seconds_row({OptionId::timeout, "--timeout", M::whole, "seconds", OptionListing::listed,
                     G::run, "time limit per document, from 1 up; default: 3600"},
                    &ConversionOptions::time_limit),
        size_row({OptionId::max_memory, "--max-memory", M::whole, "size", OptionListing::listed,
                  G::run, "memory an office may hold, e.g. 2G; default: no bound"},
                 &ConversionOptions::max_memory),
        size_row({OptionId::max_expanded, "--max-expanded", M::whole, "size", OptionListing::listed,
                  G::run,
                  "a ZIP-based document that would expand past this is not opened; default: 512M"},
                 &ConversionOptions::max_expanded),
        text_row({OptionId::server, "--server", M::whole, "URL", OptionListing::listed, G::service,
                  "convert through the pravel-server at URL; default: PRAVEL_SERVER, or none"},
                 &ConversionOptions::server),
        text_row({OptionId::token_file, "--token-file", M::whole, "file", OptionListing::listed,
                  G::service,
                  "with a server: its bearer token, the first line of the file; default: none"},
                 &ConversionOptions::token_file),
        flag_row(
            {OptionId::strict_fonts, "--strict-fonts", M::whole, "", OptionListing::listed, G::run,
             "a document that names a font that is not installed fails; default: converted with a "
             "replacement"},
            &ConversionOptions::strict_fonts),
        flag_row({OptionId::no_local_links, "--no-local-links", M::whole, "", OptionListing::listed,
                  G::run,
                  "run the offices confined, so that a document's links to local files show "
                  "nothing; default: local links are rendered"},
                 &ConversionOptions::no_local_links),
        text_row({OptionId::password_file, "--password-file", M::whole, "file",
                  OptionListing::listed, G::run,
                  "passwords for encrypted documents, one a line, tried in order; default: none"},
                 &ConversionOptions::password_file),
        flag_row({OptionId::quiet, "--quiet", M::whole, "", OptionListing::listed, G::information,
                  "only the lines that name a result (->, reasons, the summary); default: also the "
                  "office's own output"},
                 &ConversionOptions::quiet),
        {OptionId::trace, "--trace", M::whole, "", OptionListing::listed, G::information,
         "print what every step does on standard error"},
        {OptionId::help, "-h", M::whole, "", OptionListing::listed, G::information,
         "print the short usage screen and exit"},
        {OptionId::reference, "--help", M::whole, "", OptionListing::listed, G::information,
         "print this reference and exit"},
        {OptionId::version, "--version", M::whole, "", OptionListing::listed, G::information,
         "print the banner and exit"},
        {OptionId::end_of_options, "--", M::whole, "", OptionListing::listed, G::information,
         "end the options: every later argument is a document"},
        // Accepted so that command lines written for other converters keep working.
        {OptionId::unsupported_without_value, "-B", M::letter, "", OptionListing::unlisted,
         G::ignored, "accepted and ignored, for other converters' command lines"},
        {OptionId::unsupported_with_value, "-F", M::letter, "value", OptionListing::unlisted,
         G::ignored, "accepted with its value and ignored"},
        {OptionId::unsupported_with_value, "-M", M::letter, "value", OptionListing::unlisted,
         G::ignored, "accepted with its value and ignored"},
        {OptionId::office_switch, "-env:URE_MORE_TYPES", M::prefix, "", OptionListing::unlisted,
         G::ignored, "an office switch some callers pass; accepted and ignored"},
    };
    table.insert(table.end(), rest.begin(), rest.end());
    return table;
}

}  // namespace

const std::vector<OptionSpec>& option_table() {
    static const std::vector<OptionSpec> table = built_table();
    return table;
}

const OptionSpec* find_option(std::string_view argument) {
    for (const OptionMatch match : {OptionMatch::whole, OptionMatch::prefix, OptionMatch::letter}) {
        for (const OptionSpec& option : option_table()) {
            if (option.match != match) continue;
            const bool found = match == OptionMatch::whole
                                   ? argument == option.name
                                   : argument.compare(0, option.name.size(), option.name) == 0;
            if (found) return &option;
        }
    }
    return nullptr;
}

}  // namespace pravel
