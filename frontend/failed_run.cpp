#include "frontend/failed_run.h"

#include "serial/port.h"

namespace frontend {

void RunEndingFailuresOnLine(const std::function<void()>& stages, void (*failureStep)(),
                             run::RunEvents& events) {
  try {
    stages();
    return;
  } catch (const run::RunFailed& failure) {
    events.Failed(failure.kind, failure.message);
    if (failure.then == run::AfterFailure::FailureStep && failureStep != nullptr) {
      try {
        failureStep();
      } catch (const run::RunFailed&) {
        // The step printed why it failed; the line is closed all the same.
      }
    }
  }
  serial::CloseLinkAndExit(2);
}

}  // namespace frontend
