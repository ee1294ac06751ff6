#pragma once
// A failure of a loading run after the port is open. The code that meets it
// prints its message and throws RunFailed (run/run_failure.h); the loading
// run catches it once and ends through CloseLinkAndExit(2), running the
// program's failure step first when the failure asks for it. Before the port
// is open a failure ends the process directly. The failure carries what kind
// of fault it was and the text printed for it, for the run's listeners.

#include <string>

#include "run/fault_kind.h"

namespace run {

// What is still sent to the board after the failure's message.
enum class AfterFailure {
  FailureStep,  // the program's failure step (flash: the start command)
  CloseLine,    // nothing: the line failed, the user ended the run, or the
                // failure step itself failed
};

struct RunFailed {
  AfterFailure then = AfterFailure::FailureStep;
  FaultKind kind = FaultKind::None;
  std::string message;  // the console text printed for it
};

}  // namespace run
