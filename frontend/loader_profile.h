#pragma once
// What makes praxwen praxwen and voskram voskram: a table handed to the one
// front end that both programs share.

#include <cstdint>
#include <string>

#include "frontend/date_stamp.h"
#include "frontend/loader_settings.h"
#include "lanes/lane_set.h"
#include "protocol/record_download.h"
#include "protocol/wait_rules.h"
#include "run/run_events.h"
#include "run/run_files.h"

namespace serial {
class LineRecording;
}

namespace frontend {

// What a run is, as the first half of it makes it and hands it on to the
// second half and the protocol stages: its options and settings, its files,
// and who listens.
struct LoadingRun {
  std::string programName;                     // upper case, as sent to the board
  lanes::LaneSet lanes;                        // open, nothing read yet
  DateStamp dateStamp;                         // flash loader only
  LoaderSettings settings;                     // from the settings file and the command line
  SettingsStore settingsStore;                 // where the settings are written
  protocol::WaitRules waits;                   // --timeout and --no-key
  run::RunFiles files;                         // every file the run reads or writes
  run::RunEvents* events = &run::NoEvents();   // the run's listeners
  serial::LineRecording* recording = nullptr;  // the wire transcript asked for
};

struct LoaderProfile {
  const char* name;         // "praxwen", as a wire transcript names its writer
  const char* bannerTitle;  // "\nHalvrid C6x DSP Family ... "
  const char* usageLine;    // "Usage: <NAME> <Source> ...\n\n" of the usage text
  bool hasDownloadMode;     // MODE key in the settings file, option -M<n> and its usage lines
  bool takesDateStamp;      // the .X0 file's date is read before the files open
  std::uint8_t syncByte;    // sent in pairs while connecting
  // The program's protocol stages, run after the connection and the drain;
  // they return what the download loaded, and tell run.events what happens.
  // A failure prints its message and throws RunFailed.
  protocol::Download (*runProtocolStages)(LoadingRun& run);
  // Sent after a failure of the stages that asks for it, before the line is
  // closed; null when the program has none.
  void (*failureStep)();
};

// Runs one whole loading run of the program the profile describes, from the
// banner to the exit. Always ends by throwing ProcessExit (see
// platform/process_exit.h); main() returns its code.
[[noreturn]] void RunLoader(const LoaderProfile& profile, int argc, char** argv);

}  // namespace frontend
