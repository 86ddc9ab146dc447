/*
 * Builds the two shapes of Failure from a text, with `lines` ending in a newline and `reason`
 * without it, and turns a Failure into the exception that ends the run.
 */
#include "trace/failure.h"

#include <utility>

namespace pravel {

Failure failure_of(int status, std::string cause, const char* tag, const std::string& text) {
    Failure failure;
    failure.status = status;
    failure.cause = std::move(cause);
    failure.reason = tag + text;
    failure.lines = failure.reason + "\n";
    return failure;
}

Failure refusal_of(std::string text) {
    Failure failure;
    failure.status = kExitCommandLine;
    failure.cause = "refused";
    failure.lines = text + "\n";
    // Moved last, because `lines` above still reads the text.
    failure.reason = std::move(text);
    return failure;
}

void end_run(const Failure& failure) {
    std::string message = failure.lines;
    // One newline goes; those between several lines stay.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    throw PravelException(std::move(message), failure.status);
}

}  // namespace pravel
