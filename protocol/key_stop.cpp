#include "protocol/key_stop.h"

#include "platform/keyboard.h"
#include "platform/run_failed.h"
#include "platform/run_record.h"

namespace protocol {

void EndRunIfKeyPressed() {
  if (!platform::KeyPressed()) return;
  platform::ConsumeKey();
  // A key before the board answered gives up the connection; after it, the
  // user stopped the run.
  const platform::FaultKind kind = platform::TheRunRecord().connected
                                       ? platform::FaultKind::Interrupted
                                       : platform::FaultKind::NoConnection;
  throw platform::RunFailed{platform::AfterFailure::CloseLine, kind, {}};
}

}  // namespace protocol
