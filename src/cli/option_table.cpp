/*
 * Builds, on first use, the one list of command line options that option lookup, the reference
 * screen and the spelling suggestion read. Small helpers take a row whose descriptive columns are
 * filled and add how its value is read and which member of ConversionOptions it sets. The group
 * functions return the rows of one subject each, and the rows of the export settings are derived
 * from the settings table. The groups are then joined in documentation order and kept unchanged in
 * a static, so references and pointers to rows stay good between calls.
 */
#include "cli/option_table.h"

namespace pravel {

namespace {

// The value columns of a run option's row.
OptionRow flag_row(OptionRow row, bool ConversionOptions::*flag) {
    // The row arrives by value with its descriptive columns filled, and only the target is added
    // to that copy. server_use is left at its default, sent, so a flag can be combined with
    // --server.
    row.target.kind = OptionValue::flag;
    row.target.flag = flag;
    return row;
}

// Of the rows built here only --sandbox passes local_only for `use`; the others rely on the
// default, so a new option that makes sense on this machine alone has to say so explicitly.
OptionRow text_row(OptionRow row, std::string ConversionOptions::*text,
                   ServerUse use = ServerUse::sent) {
    row.target.kind = OptionValue::text;
    row.target.text = text;
    row.server_use = use;
    return row;
}

// The member is a plain string, kept in target.text as for a text option; only the kind differs.
// The kind must be set after text_row, which would otherwise overwrite it with OptionValue::text.
OptionRow file_row(OptionRow row, std::string ConversionOptions::*text) {
    row = text_row(row, text);
    row.target.kind = OptionValue::file;
    return row;
}

// No range is recorded in the row: "from 1 up" in the help of -j is text only.
OptionRow count_row(OptionRow row, int ConversionOptions::*count) {
    row.target.kind = OptionValue::count;
    row.target.count = count;
    return row;
}

// The bounds are this machine's: a server has its own, so they cannot go with a document.
OptionRow seconds_row(OptionRow row, std::chrono::seconds ConversionOptions::*seconds) {
    row.target.kind = OptionValue::seconds;
    row.target.seconds = seconds;
    row.server_use = ServerUse::local_only;
    return row;
}

// Local for the same reason as the seconds. The member has 64 bits, so a size such as 4G,
// 4294967296 bytes and one more than 32 bits can hold, fits.
OptionRow size_row(OptionRow row, std::uint64_t ConversionOptions::*size) {
    row.target.kind = OptionValue::size;
    row.target.size = size;
    row.server_use = ServerUse::local_only;
    return row;
}

// One row for each setting that has a command line spelling. All share OptionId::setting, so the
// pointer to the settings row is what tells them apart; their target stays at its default because
// the setting itself describes the value.
std::vector<OptionRow> setting_options() {
    std::vector<OptionRow> options;
    // The loop variable must stay a reference: its address is stored in the option row, and the
    // address of a copy would dangle after the iteration. The settings table must therefore
    // outlive the option table.
    for (const SettingRow& row : setting_table()) {
        // Such a setting has no name to type, so it gets no row, and neither the lookup nor the
        // reference knows it.
        if (row.spelling == CliSpelling::none) continue;
        // Only the letter spelling is matched as a letter; every other spelling that gets this far
        // must match as a whole name.
        const OptionMatch match =
            row.spelling == CliSpelling::letter ? OptionMatch::letter : OptionMatch::whole;
        options.push_back({OptionId::setting, row.cli_name, match, row.cli_placeholder,
                           OptionListing::listed, OptionGroup::export_settings, row.help, &row});
    }
    return options;
}

using M = OptionMatch;
using G = OptionGroup;

// Where the PDF goes.
std::vector<OptionRow> output_options() {
    // The inner braces fill the first seven columns in the order OptionRow declares them, up to
    // the help; `setting` stays null and the helper adds the rest. The text columns are views that
    // own nothing, which works because they refer to literals; text put together at run time would
    // have to be stored elsewhere.
    return {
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
}

// How the run goes: its offices, limits, reports, and the server it may use.
std::vector<OptionRow> run_options() {
    // -j and --jobs are two rows with the same id and the same member. Their help differs, so the
    // reference prints them as two entries instead of joining them. The defaults named in the help
    // are plain text, not taken from ConversionOptions, and have to be kept in step by hand.
    return {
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
    };
}

// How the run reaches a server, judges fonts and levels, confines its offices and reads
// passwords.
std::vector<OptionRow> service_and_safety_options() {
    // Two groups are mixed here: --server and --token-file belong to the service group, the rest
    // to the run group. The reference picks rows by group from the whole table, so the latter
    // appear under the run's heading, after the rows of run_options.
    return {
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
        flag_row(
            {OptionId::keep_failed, "--keep-failed", M::whole, "", OptionListing::listed, G::run,
             "a PDF that fails its level's rules is written all the same, the document still "
             "failed (status 10); default: not written"},
            &ConversionOptions::keep_failed),
        flag_row({OptionId::no_local_links, "--no-local-links", M::whole, "", OptionListing::listed,
                  G::run,
                  "run the offices confined, so that a document's links to local files show "
                  "nothing; default: local links are rendered"},
                 &ConversionOptions::no_local_links),
        text_row({OptionId::password_file, "--password-file", M::whole, "file",
                  OptionListing::listed, G::run,
                  "passwords for encrypted documents, one a line, tried in order; default: none"},
                 &ConversionOptions::password_file),
        text_row({OptionId::open_password_file, "--open-password-file", M::whole, "file",
                  OptionListing::listed, G::run,
                  "the PDF encrypted (AES-256), opening with the file's first line as password; "
                  "plain PDF and PDF/UA only; default: not encrypted"},
                 &ConversionOptions::open_password_file),
        text_row({OptionId::owner_password_file, "--owner-password-file", M::whole, "file",
                  OptionListing::listed, G::run,
                  "the PDF encrypted (AES-256), its restrictions lifted by the file's first line "
                  "as password; plain PDF and PDF/UA only; default: not encrypted"},
                 &ConversionOptions::owner_password_file),
    };
}

// What the run tells, the information screens, and what is accepted only to be ignored.
std::vector<OptionRow> information_options() {
    // Only --quiet sets a member. The other rows have neither a target nor a setting, so their id
    // alone says what to do. -B has an id of its own because it takes no value, while -F and -M
    // do; these two also agree in value and help and are adjacent, so the reference joins them as
    // "-F, -M value".
    return {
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
}

// The documentation's order: the output, the export settings, the run, the information.
std::vector<OptionRow> built_table() {
    std::vector<OptionRow> table;
    // The order of this list is also the order of entries within a group of the reference, and it
    // settles ties in misspelt_long_option, which keeps the first of equally near names.
    for (std::vector<OptionRow> group : {output_options(), setting_options(), run_options(),
                                         service_and_safety_options(), information_options()}) {
        // Copying rows is harmless to their setting pointers, which lead into the settings table
        // and not into these temporary vectors.
        table.insert(table.end(), group.begin(), group.end());
    }
    return table;
}

}  // namespace

// The static is built by the first call, and C++ makes that safe when several threads call at
// once. Building it on demand also avoids depending on the order in which globals of different
// sources are initialized.
const std::vector<OptionRow>& option_table() {
    static const std::vector<OptionRow> table = built_table();
    return table;
}

// A row found belongs to the static table: the caller may keep the pointer but must not delete it.
const OptionRow* find_option(std::string_view argument) {
    return find_row(option_table(), argument);
}

}  // namespace pravel
