/*
 * Keeps the single run record of the process, which callers fill through a reference or through
 * NoteFault.
 */
#include "platform/run_record.h"

namespace platform {

namespace {
RunRecord record;
}

RunRecord& TheRunRecord() { return record; }

void NoteFault(FaultKind kind, std::string_view message) {
  // A call with kind None stores its message but still lets the next fault replace it.
  if (record.faultKind != FaultKind::None) return;
  record.faultKind = kind;
  record.faultMessage = message;
}

void ResetRunRecord() { record = RunRecord{}; }

}  // namespace platform
