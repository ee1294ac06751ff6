#include "protocol/key_stop.h"

#include "platform/keyboard.h"
#include "platform/run_failed.h"

void EndRunIfKeyPressed() {
  if (!KeyPressed()) return;
  ConsumeKey();
  throw RunFailed{AfterFailure::CloseLine};
}
