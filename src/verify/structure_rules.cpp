#include "verify/rule_groups.h"

namespace pravel {

void check_file_structure(const CheckedPdf& /*pdf*/, RuleReport& /*report*/) {}

}  // namespace pravel
