#include "protocol/key_stop.h"

#include "platform/keyboard.h"
#include "platform/run_failed.h"

namespace protocol {

void EndRunIfKeyPressed() {
  if (!platform::KeyPressed()) return;
  platform::ConsumeKey();
  throw platform::RunFailed{platform::AfterFailure::CloseLine};
}

}  // namespace protocol
