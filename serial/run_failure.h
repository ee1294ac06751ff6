#pragma once
// How a run fails where a failure is met: its message printed, and the kind
// of fault noted with it, so that the run's record tells the same story as
// the console (platform/run_record.h).

#include <string>

#include "platform/run_failed.h"
#include "platform/run_record.h"

namespace serial {

// Prints message and throws RunFailed carrying kind and message.
[[noreturn]] void FailRun(platform::FaultKind kind, const std::string& message,
                          platform::AfterFailure then = platform::AfterFailure::FailureStep);

// Before the port is open: prints message, notes the fault and ends the
// process with exit code 2.
[[noreturn]] void EndRunBeforePort(platform::FaultKind kind, const std::string& message);

}  // namespace serial
