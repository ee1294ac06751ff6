#pragma once
// The one place where a failed run ends once the port is open.

#include <functional>

#include "run/run_events.h"
#include "run/run_failed.h"

namespace frontend {

// Runs stages, the part of a run that talks to the board. A RunFailed thrown
// from them ends the run: events hear of it, then, when the failure asks for
// it, failureStep runs (null: the program has none; a failure inside it,
// whose message it has printed, only ends it); then CloseLinkAndExit(2).
// Returns when the stages return.
void RunEndingFailuresOnLine(const std::function<void()>& stages, void (*failureStep)(),
                             run::RunEvents& events = run::NoEvents());

}  // namespace frontend
