#pragma once
// The user's way out of a wait that the board may make endless (the CTS
// wait, the sync pairs, a board that stays busy).

namespace protocol {

// When a key has been pressed, consumes it and ends the run without a word
// and with nothing more sent (RunFailed, AfterFailure::CloseLine). Keys
// count at once only while a KeyWatch (platform/keyboard.h) lives.
void EndRunIfKeyPressed();

}  // namespace protocol
