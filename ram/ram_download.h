#pragma once
// The RAM loader's download: every data record of the lane files goes to the
// board's memory as a CMD_RAM_LOAD_DATA block, and the start-address record
// as CMD_RAM_START, which starts the program. Every failure prints its
// message and ends the run (RunFailed; the RAM loader has no failure step).

#include "lanes/lane_set.h"
#include "protocol/record_download.h"
#include "run/run_events.h"

namespace ram {

// How data blocks are sent. The start block always goes byte by byte.
enum class DownloadMode {
  Save,  // each byte's echo compared before the next byte goes out
  Fast,  // the whole block sent, then its echo read and compared
};

// The mode a LoaderSettings download mode character selects: 's' save mode,
// any other character fast mode.
DownloadMode DownloadModeFromSetting(char setting);

// Loads records until the start block has started the program, then prints
// the byte total (all data block bytes plus 4). Lane files that end without a
// start-address record leave the program unstarted: after the byte total,
// that is reported as a failure.
protocol::Download DownloadRecords(lanes::LaneSet& lanes, DownloadMode mode,
                                   run::RunEvents& events = run::NoEvents());

}  // namespace ram
