#pragma once
// How a run fails where a failure is met: its message printed, then
// RunFailed thrown with the kind and the message, so that what the run's
// listeners hear tells the same story as the console.

#include <string>

#include "run/run_failed.h"

namespace run {

// Prints message and throws RunFailed carrying kind and message.
[[noreturn]] void FailRun(FaultKind kind, const std::string& message,
                          AfterFailure then = AfterFailure::FailureStep);

}  // namespace run
