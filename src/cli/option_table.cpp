#include "cli/option_table.h"

namespace pravel {

const std::vector<OptionSpec>& option_table() {
    using M = OptionMatch;
    static const std::vector<OptionSpec> table = {
        {OptionId::output_name, "-d", M::letter, "name", OptionListing::listed},
        {OptionId::output_path, "-p", M::letter, "path", OptionListing::listed},
        {OptionId::overwrite, "-w", M::letter, "", OptionListing::listed},
        {OptionId::format, "-f", M::letter, "PDFA | PDFA2 | PDFA3 | PDFUA | PDFA2UA | PDF",
         OptionListing::listed},
        {OptionId::start_page, "-s", M::letter, "number", OptionListing::listed},
        {OptionId::end_page, "-e", M::letter, "number", OptionListing::listed},
        {OptionId::bookmarks, "-b", M::letter, "OOo | No", OptionListing::listed},
        {OptionId::optimization, "-o", M::letter, "Screen | Print", OptionListing::listed},
        {OptionId::page_size, "-y", M::letter, "Large", OptionListing::listed},
        {OptionId::custom_param, "-C", M::letter, "param", OptionListing::listed},
        {OptionId::sandbox, "--sandbox", M::whole, "dir", OptionListing::listed},
        {OptionId::jobs, "-j", M::letter, "number", OptionListing::listed},
        {OptionId::jobs, "--jobs", M::whole, "number", OptionListing::listed},
        {OptionId::keep_going, "--keep-going", M::whole, "", OptionListing::listed},
        {OptionId::report, "--report", M::whole, "file", OptionListing::listed},
        {OptionId::resume, "--resume", M::whole, "file", OptionListing::listed},
        {OptionId::timeout, "--timeout", M::whole, "seconds", OptionListing::listed},
        {OptionId::max_memory, "--max-memory", M::whole, "size", OptionListing::listed},
        {OptionId::max_expanded, "--max-expanded", M::whole, "size", OptionListing::listed},
        {OptionId::server, "--server", M::whole, "URL", OptionListing::listed},
        {OptionId::token_file, "--token-file", M::whole, "file", OptionListing::listed},
        {OptionId::strict_fonts, "--strict-fonts", M::whole, "", OptionListing::listed},
        {OptionId::no_local_links, "--no-local-links", M::whole, "", OptionListing::listed},
        {OptionId::password_file, "--password-file", M::whole, "file", OptionListing::listed},
        {OptionId::trace, "--trace", M::whole, "", OptionListing::listed},
        {OptionId::help, "-h", M::whole, "", OptionListing::listed},
        {OptionId::help, "--help", M::whole, "", OptionListing::listed},
        {OptionId::version, "--version", M::whole, "", OptionListing::listed},
        {OptionId::end_of_options, "--", M::whole, "", OptionListing::listed},
        // Accepted so that command lines written for other converters keep working.
        {OptionId::unsupported_without_value, "-B", M::letter, "", OptionListing::unlisted},
        {OptionId::unsupported_with_value, "-F", M::letter, "value", OptionListing::unlisted},
        {OptionId::unsupported_with_value, "-M", M::letter, "value", OptionListing::unlisted},
        {OptionId::office_switch, "-env:URE_MORE_TYPES", M::prefix, "", OptionListing::unlisted},
    };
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
