/*
 * Turns the result of check_document into an Admission: the output name when the check passes,
 * otherwise a failed outcome built by one shared helper.
 */
#include "run/admission.h"

#include "trace/pravel_exception.h"

namespace pravel {

namespace {

Admission refused(const std::string& input, int status, std::string cause, std::string lines) {
    Admission admission;
    // Copied before `lines` is moved away, because the outcome takes the same text twice.
    std::string reason = lines;
    admission.failure =
        failed_outcome(input, status, std::move(cause), std::move(lines), std::move(reason));
    return admission;
}

}  // namespace

Admission admit_document(const ConversionOptions& options, const std::string& input,
                         const RunNames& names, UnreadableInput unreadable) {
    try {
        DocumentCheck check = check_document(options, input, names);
        if (!check.passed()) {
            return refused(input, check.status, std::move(check.cause), std::move(check.lines));
        }
        Admission admission;
        admission.name = std::move(check.name);
        return admission;
    } catch (const PravelException& e) {
        // The bare throw passes the original exception on; exceptions of unrelated types leave
        // this function in either mode.
        if (unreadable == UnreadableInput::thrown) throw;
        return refused(input, e.exit_code, "input", e.message + "\n");
    }
}

// The index is not checked against `total`; 0 of 12 gives "1/12 ".
std::string run_counter(std::size_t index, std::size_t total) {
    return std::to_string(index + 1) + "/" + std::to_string(total) + " ";
}

}  // namespace pravel
