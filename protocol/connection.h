#pragma once
// Connecting to the board's resident loader: RTS wake pulse, wait for CTS,
// baud-rate detection by pairs of the sync byte. Keys are read from the
// console (platform/keyboard.h); a key ends the run without a message
// (RunFailed, nothing more sent).

#include <cstdint>

#include "protocol/wait_rules.h"
#include "run/run_events.h"

namespace protocol {

// What the connection found.
struct Connection {
  int attempts = 0;         // sync pairs sent, the answered one included
  int baudRate = 0;         // the rate that answered, left in force on the port
  bool rateMissed = false;  // some rate went unanswered: the stored one is stale
};

// The whole procedure. The first rate tried is 115200 when that is
// storedBaudRate, else 38400; then the rates alternate, two pairs each.
// verbose prints a trace line per pair. Only the board, a key or the limit
// of the rules (checked after each rate's pairs) ends it. Each pair sent and
// the board's answer are told to events.
Connection ConnectTarget(std::uint8_t syncByte, int storedBaudRate, bool verbose,
                         const WaitRules& rules = {}, run::RunEvents& events = run::NoEvents());

// RTS pulse, flow control on, 50 ms, then polls CTS every 5 ms until it
// becomes active afresh: at once if it was inactive at the first look, else
// only after it has been seen inactive (on a line that learns CTS from
// reports, a report that CTS changed and is active counts too). Prints "*"
// every 81 polls. A key or the limit of the rules ends the run.
void WaitTargetReady(const WaitRules& rules = {}, run::RunEvents& events = run::NoEvents());

// Sends up to pairs pairs of syncByte, each followed by 50 ms and a look for
// its echo. With verbose, a trace line per pair shows the byte, the
// millisecond clock and baudRate. A key noticed after a pair ends the run.
struct SyncPairs {
  int sent = 0;
  bool answered = false;
};
SyncPairs SendSyncPairs(int pairs, std::uint8_t syncByte, int baudRate, bool verbose,
                        const WaitRules& rules = {}, run::RunEvents& events = run::NoEvents());

// True if a received byte waits and equals syncByte. A waiting byte of
// another value is consumed.
bool SyncEchoReceived(std::uint8_t syncByte);

}  // namespace protocol
