/*
 * Turns a job's end into the outcome reported for its office, asking the process itself only when
 * the office ended on its own.
 */
#include "office/office_start.h"

#include "exec/background_process.h"

namespace pravel {

ExecOutcome office_outcome(JobEnd end, const BackgroundProcess& office) {
    ExecOutcome outcome;
    switch (end) {
        case JobEnd::timed_out:
            outcome.result = kExecTimedOut;
            return outcome;
        case JobEnd::over_memory:
            outcome.result = kExecOverMemory;
            return outcome;
        case JobEnd::finished:
            outcome.result = kExecSucceeded;
            outcome.exit_code = 0;
            return outcome;
        case JobEnd::office_ended:
            break;
    }
    // The exit code alone decides the result: 0 is success, 1 a failure; the signal is only passed
    // along.
    outcome.exit_code = office.exit_code();
    outcome.signal = office.end_signal();
    outcome.result = office.exit_code() == 0 ? kExecSucceeded : kExecFailed;
    return outcome;
}

}  // namespace pravel
