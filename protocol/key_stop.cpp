/*
 * Turns a waiting key into an exception that unwinds the caller's polling loop.
 */
#include "protocol/key_stop.h"

#include "platform/keyboard.h"
#include "run/run_failed.h"

namespace protocol {

void EndRunIfKeyPressed(const WaitRules& rules, run::RunEvents& events, bool boardAnswered) {
  if (!rules.keysWatched || !platform::KeyPressed()) return;
  // Taken out of the input so that the same key is not found again later.
  platform::ConsumeKey();
  events.KeyStopped();
  const run::FaultKind kind =
      boardAnswered ? run::FaultKind::Interrupted : run::FaultKind::NoConnection;
  throw run::RunFailed{run::AfterFailure::CloseLine, kind, {}};
}

}  // namespace protocol
