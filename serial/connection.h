#pragma once
// Connecting to the board's resident loader: RTS wake pulse, wait for CTS,
// baud-rate detection by pairs of the sync byte.

#include <cstdint>

// The whole procedure; returns the number of pairs sent once the board has
// echoed one. baudRate is the stored rate on entry and the rate that answered
// on return (left in force on the port); settingsDirty is set after every
// rate that went unanswered and never cleared. verbose prints a trace line
// per pair. There is no time limit: only the board or a key (which ends the
// run through CloseLinkAndExit(2)) ends it.
int ConnectTarget(std::uint8_t syncByte, int& baudRate, bool& settingsDirty, bool verbose);
