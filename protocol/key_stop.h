#pragma once
// The user's way out of a wait that the board may make endless (the CTS
// wait, the sync pairs, a board that stays busy).

#include "protocol/wait_rules.h"
#include "run/run_events.h"

namespace protocol {

// When keys are watched and a key has been pressed, consumes it, tells the
// events and ends the run without a word and with nothing more sent
// (RunFailed, AfterFailure::CloseLine): before the board answered
// (boardAnswered false) the wait for the connection was given up, after it
// the run was interrupted. Keys count at once only while a KeyWatch
// (platform/keyboard.h) lives.
void EndRunIfKeyPressed(const WaitRules& rules, run::RunEvents& events, bool boardAnswered);

}  // namespace protocol
