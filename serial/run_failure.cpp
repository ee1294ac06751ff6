/*
 * Both ways of failing print the message first; one then throws with the fault attached, the other
 * notes the fault and ends the process.
 */
#include "serial/run_failure.h"

#include "platform/console.h"
#include "platform/process_exit.h"

namespace serial {

void FailRun(platform::FaultKind kind, const std::string& message, platform::AfterFailure then) {
  platform::PrintText(message);
  throw platform::RunFailed{then, kind, message};
}

void EndRunBeforePort(platform::FaultKind kind, const std::string& message) {
  platform::PrintText(message);
  platform::NoteFault(kind, message);
  platform::EndProcess(2);
}

}  // namespace serial
