#pragma once

#include <string>

#include "trace/pravel_exception.h"

namespace pravel {

// How a step of the program ended, as a lower layer hands it up instead of printing it: only
// the reporters (the command line's, the report file's, the service's answer and log) write
// `lines`. A record that says more (a document's outcome, a verdict, a placement) carries this
// one as its base, so that a reporter takes any of them as a Failure.
struct Failure {
    int status = kExitSuccess;  // the exit status the step counts with; kExitSuccess when it did
    // One word for the report, logs and metrics ("password", "time-limit", "not-placed", ...);
    // empty when the step has none to give.
    std::string cause;
    // Everything the reporter writes for the step: tagged lines, each with its newline. Also
    // set when the step did not fail, for what it noted (e.g. the fonts replaced).
    std::string lines;
    // The one line of `lines` that says why, without the lines about the run's own files; empty
    // when none is known. Each record says whether it carries its tag.
    std::string reason;

    [[nodiscard]] bool failed() const { return status != kExitSuccess; }
};

// The cause word of a PDF that fails the rules of the level asked (or cannot be read for
// them); the service answers it with 422 on every route.
inline constexpr const char* kNotCompliantCause = "not-compliant";

// A failure told by one tagged line: `lines` is `tag` + `text` + newline, `reason` that line
// without its newline.
[[nodiscard]] Failure failure_of(int status, std::string cause, const char* tag,
                                 const std::string& text);

// A refusal before anything is converted (a request's field, a document's check): status 10,
// the cause "refused", `text` (one line without its newline, tagged as its reporter writes it)
// as the reason and, with its newline, as the lines.
[[nodiscard]] Failure refusal_of(std::string text);

// Ends the run with `failure`: throws the PravelException that main() reports, its message
// the failure's lines without their last newline.
[[noreturn]] void end_run(const Failure& failure);

}  // namespace pravel
