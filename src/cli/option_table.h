#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/conversion_options.h"
#include "cli/option_engine.h"
#include "settings/setting_table.h"

namespace pravel {

// The options the parser knows. A row's value columns say what most of them set; the id names
// the actions (--help, --trace, ...) and what a value further means (--sandbox's line). The
// settings are described by their rows of the settings table (settings/setting_table.h).
enum class OptionId {
    setting,
    output_name,
    output_path,
    overwrite,
    unsupported_without_value,  // -B
    unsupported_with_value,     // -F, -M
    office_switch,              // -env:URE_MORE_TYPES...
    trace,
    sandbox,
    jobs,            // -j N, --jobs N
    keep_going,      // --keep-going
    timeout,         // --timeout SECONDS
    max_memory,      // --max-memory SIZE
    max_expanded,    // --max-expanded SIZE
    server,          // --server URL
    token_file,      // --token-file FILE
    report,          // --report FILE
    resume,          // --resume FILE
    strict_fonts,    // --strict-fonts
    keep_failed,     // --keep-failed
    password_file,   // --password-file FILE
    no_local_links,  // --no-local-links
    help,            // -h: the usage screen
    reference,       // --help: every option of this table
    quiet,           // --quiet
    version,
    end_of_options,
    // --open-password-file FILE, --owner-password-file FILE: the encrypted PDF's passwords.
    open_password_file,
    owner_password_file,
};

// Whether README's option table and the manual page's OPTIONS section list the option.
enum class OptionListing { listed, unlisted };

// Whether a run with a server (--server) can take the option: the server's form has no field
// for a local_only one.
enum class ServerUse { sent, local_only };

// Where the reference (--help) lists an option, in this order.
enum class OptionGroup { output, export_settings, run, service, information, ignored };

struct OptionRow {
    OptionId id;
    std::string_view name;
    OptionMatch match;
    // Empty for an option without a value; otherwise the value as the documentation writes it:
    // a placeholder ("name", "number") or the accepted words separated by " | " ("PDFA | PDF").
    std::string_view value;
    OptionListing listing;
    OptionGroup group;
    // The reference's line for the option: what it does, then "; default: ..." where it has one.
    std::string_view help;
    // OptionId::setting: the setting's row.
    const SettingRow* setting = nullptr;
    // A run option's value: how it is read (a letter's attached or next, a long option's next)
    // and the member of ConversionOptions it sets.
    OptionTarget<ConversionOptions> target = {};
    ServerUse server_use = ServerUse::sent;
};

// Every option, in the order the documentation lists them: the settings' rows after the output
// options.
[[nodiscard]] const std::vector<OptionRow>& option_table();

// The option `argument` selects, or nullptr when it selects none (a document, or an unknown
// option). Whole names win over prefixes, prefixes over letters, so that "-env:..." is not -e.
[[nodiscard]] const OptionRow* find_option(std::string_view argument);

}  // namespace pravel
