#pragma once

#include <functional>
#include <string>

namespace pravel::test {

// Runs `body` in a forked copy of this process and returns the text it returned, or
// "exception: " + what() when it threw. Whatever the body changes in its process (the trace
// switch, the working directory, the environment, signal dispositions) stays in the copy. With
// `as_nobody`, the copy first switches to the user "nobody" (see can_drop_privileges()).
std::string in_forked_process(const std::function<std::string()>& body, bool as_nobody = false);

}  // namespace pravel::test
