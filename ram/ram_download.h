#pragma once
// The RAM loader's download: every data record of the lane files goes to the
// board's memory as a CMD_RAM_LOAD_DATA block, and the start-address record
// as CMD_RAM_START, which starts the program. Every failure prints its
// message and ends the run through CloseLinkAndExit(2).

#include <cstdint>

#include "lanes/lane_set.h"
#include "protocol/command_frame.h"

namespace ram {

// How data blocks are sent. The start block always goes byte by byte.
enum class DownloadMode {
  save,  // each byte's echo compared before the next byte goes out
  fast,  // the whole block sent, then its echo read and compared
};

// The mode a LoaderSettings download mode character selects: 's' save mode,
// any other character fast mode.
DownloadMode DownloadModeFromSetting(char setting);

// What LoadRecord returns when the lane files have ended without a
// start-address record: nothing was sent and the program is not started.
constexpr int END_OF_INPUT = -3;

// Reads one record and sends it. Returns the data block's length in bytes,
// protocol::END_MARKER once the start block has started the program, or
// END_OF_INPUT.
int LoadRecord(LaneSet& lanes, DownloadMode mode);

// Loads records until the start block has started the program, then prints
// the byte total (all data block bytes plus 4). Lane files that end without a
// start-address record leave the program unstarted: that is reported as a
// failure and ends the run with exit code 2.
void DownloadRecords(LaneSet& lanes, DownloadMode mode);

}  // namespace ram
