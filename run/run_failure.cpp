/*
 * Hands the text to the console before the throw unwinds anything.
 */
#include "run/run_failure.h"

#include "platform/console.h"

namespace run {

void FailRun(FaultKind kind, const std::string& message, AfterFailure then) {
  platform::PrintText(message);
  throw RunFailed{then, kind, message};
}

}  // namespace run
