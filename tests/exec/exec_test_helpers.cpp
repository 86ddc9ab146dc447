/*
 * Runs a test body in a child process and turns an abnormal end into text that the caller can
 * compare.
 */
#include "exec/exec_test_helpers.h"

#include "support/test_support.h"

namespace pravel::test {

std::string in_forked_process(const std::function<std::string()>& body, bool as_nobody) {
    const ChildResult child = run_in_child(
        Trace::off, as_nobody ? Privileges::unprivileged : Privileges::unchanged, body);
    // Checked first, because 125 is also nonzero and would get the general message below.
    if (child.status == 125) return "cannot switch to the user nobody";
    if (child.status != 0) {
        return child.report + "\n[the forked process ended abnormally, status " +
               std::to_string(child.status) + "]";
    }
    return child.report;
}

}  // namespace pravel::test
