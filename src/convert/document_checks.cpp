/*
 * Chains three checks of one input with &&, so the first that fails ends the chain and the later
 * ones never run.
 */
#include "convert/document_checks.h"

#include "convert/archive_expansion.h"
#include "convert/package_check.h"
#include "convert/table_limits.h"

namespace pravel {

bool check_document_contents(const ConversionOptions& options, const std::string& input) {
    return check_package_form(input) && check_input_expansion(input, options.max_expanded) &&
           check_table_fits(input, options.custom_params);
}

}  // namespace pravel
