#pragma once
// The one place where a failed run ends once the port is open.

#include <functional>

#include "platform/run_failed.h"

namespace frontend {

// Runs stages, the part of a run that talks to the board. A RunFailed thrown
// from them ends the run: when the failure asks for it, failureStep runs
// first (null: the program has none; a failure inside it, whose message it
// has printed, only ends it); then CloseLinkAndExit(2). Returns when the
// stages return.
void RunEndingFailuresOnLine(const std::function<void()>& stages, void (*failureStep)());

}  // namespace frontend
