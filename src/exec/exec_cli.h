#pragma once

#include <boost/process/environment.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace pravel {

enum ExecResult : int {
    kExecSucceeded = 0,  // the child exited with 0 within the limit
    kExecFailed = 20,    // any other exit code, or ended by a signal
    kExecTimedOut = 23,  // the limit passed; the child and its descendants were killed
};

// Runs `program` (no shell, no PATH search) with argv = program + args and exactly `environment`,
// sharing this process's streams, working directory and process group; waits at most `limit`.
// Never leaves the child or its descendants running, also those whose parent has ended (on Linux
// this process becomes their reaper, see adopt_orphaned_descendants). Throws
// boost::process::process_error when the child cannot be started or waited for.
[[nodiscard]] int exec_cli(const std::string& program, const std::vector<std::string>& args,
                           const boost::process::environment& environment,
                           std::chrono::seconds limit);

}  // namespace pravel
