#pragma once
// Connecting to the board's resident loader: RTS wake pulse, wait for CTS,
// baud-rate detection by pairs of the sync byte. Keys are read from the
// console (platform/keyboard.h); a key ends the run through
// CloseLinkAndExit(2) without a message.

#include <cstdint>

// The whole procedure; returns the number of pairs sent once the board has
// echoed one. baudRate is the stored rate on entry and the rate that answered
// on return (left in force on the port); settingsDirty is set after every
// rate that went unanswered and never cleared. verbose prints a trace line
// per pair. There is no time limit: only the board or a key (which ends the
// run through CloseLinkAndExit(2)) ends it. The first rate tried is 115200
// when that is the stored rate, else 38400; then the rates alternate, two
// pairs each.
int ConnectTarget(std::uint8_t syncByte, int& baudRate, bool& settingsDirty, bool verbose);

// RTS pulse, flow control on, 50 ms, then polls CTS every 5 ms until it
// becomes active afresh: at once if it was inactive at the first look, else
// only after it has been seen inactive (on a line that learns CTS from
// reports, a report that CTS changed and is active counts too). Prints "*"
// every 81 polls. No time limit; a key ends the run.
void WaitTargetReady();

// Sends up to pairs pairs of syncByte, each followed by 50 ms and a look for
// its echo; every pair adds 1 to the attempt count. With verbose, a trace
// line per pair shows the byte, the millisecond clock and baudRate. A key
// noticed after a pair ends the run. 1 if the board answered, else 0.
int SendSyncPair(int pairs, std::uint8_t syncByte, int baudRate, bool verbose);

// 1 if a received byte waits and equals syncByte, else 0. A waiting byte of
// another value is consumed.
int SyncEchoReceived(std::uint8_t syncByte);
