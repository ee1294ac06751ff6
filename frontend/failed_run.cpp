#include "frontend/failed_run.h"

#include "serial/port.h"

namespace frontend {

void RunEndingFailuresOnLine(const std::function<void()>& stages, void (*failureStep)()) {
  try {
    stages();
    return;
  } catch (const platform::RunFailed& failure) {
    platform::NoteFault(failure.kind, failure.message);
    if (failure.then == platform::AfterFailure::FailureStep && failureStep != nullptr) {
      try {
        failureStep();
      } catch (const platform::RunFailed&) {
        // The step printed why it failed; the line is closed all the same.
      }
    }
  }
  serial::CloseLinkAndExit(2);
}

}  // namespace frontend
