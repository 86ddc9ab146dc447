/*
 * Runs three content checks in turn, each only while the refusal is still empty, so the first
 * complaint is returned and the later checks are skipped.
 */
#include "document/document_checks.h"

#include "document/archive_expansion.h"
#include "document/package_check.h"
#include "document/table_limits.h"

namespace pravel {

std::string contents_refusal(const ConversionOptions& options, const std::string& input) {
    std::string refusal = package_form_refusal(input);
    if (refusal.empty()) refusal = expansion_refusal(input, options.max_expanded);
    if (refusal.empty()) refusal = table_refusal(input, options.custom_params);
    return refusal;
}

}  // namespace pravel
