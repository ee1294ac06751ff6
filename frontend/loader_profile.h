#pragma once
// What makes praxwen praxwen and voskram voskram: a table handed to the one
// front end that both programs share.

#include <cstdint>
#include <string>

#include "frontend/date_stamp.h"
#include "frontend/loader_settings.h"
#include "lanes/lane_set.h"
#include "protocol/record_download.h"

namespace frontend {

// What the first half of a run hands to the protocol stages.
struct LoadingRun {
  std::string programName;      // upper case, as sent to the board
  lanes::LaneSet lanes;         // open, nothing read yet
  DateStamp dateStamp;          // flash loader only
  SettingsStore settingsStore;  // where the settings are written
};

struct LoaderProfile {
  const char* name;         // "praxwen", as a wire transcript names its writer
  const char* bannerTitle;  // "\nHalvrid C6x DSP Family ... "
  const char* usageLine;    // "Usage: <NAME> <Source> ...\n\n" of the usage text
  bool hasDownloadMode;     // MODE key in the settings file, option -M<n> and its usage lines
  bool takesDateStamp;      // the .X0 file's date is read before the files open
  std::uint8_t syncByte;    // sent in pairs while connecting
  // The program's protocol stages, run after the connection and the drain;
  // they return what the download loaded. A failure prints its message and
  // throws RunFailed.
  protocol::Download (*runProtocolStages)(LoadingRun& run, const LoaderSettings& settings);
  // Sent after a failure of the stages that asks for it, before the line is
  // closed; null when the program has none.
  void (*failureStep)();
};

// Runs one whole loading run of the program the profile describes, from the
// banner to the exit. Always ends by throwing ProcessExit (see
// platform/process_exit.h); main() returns its code.
[[noreturn]] void RunLoader(const LoaderProfile& profile, int argc, char** argv);

}  // namespace frontend
