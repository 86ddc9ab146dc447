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

void end_run(const Failure& failure) {
    std::string message = failure.lines;
    if (!message.empty() && message.back() == '\n') message.pop_back();
    throw PravelException(std::move(message), failure.status);
}

}  // namespace pravel
