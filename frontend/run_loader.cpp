#include <algorithm>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/frontend_messages.h"
#include "frontend/lane_files.h"
#include "frontend/loader_profile.h"
#include "frontend/loading_run.h"
#include "frontend/program_name.h"
#include "frontend/run_own_files.h"
#include "lanes/lane_file_names.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/process_exit.h"
#include "platform/standard_streams.h"
#include "serial/wire_recording.h"

namespace frontend {

// A wire transcript asked for with C6X_TRACE starts with the banner.
// Ctrl-C, Ctrl-\, SIGTERM and a hang-up count from the first line on: each step
// before the port is open ends the process when one came, with what was
// printed flushed; the prompt's read returns early when one comes. Closed
// standard streams are opened on the null device before anything else.
void RunLoader(const LoaderProfile& profile, int argc, char** argv) {
  if (!platform::OpenClosedStandardStreams()) platform::EndProcess(2);
  platform::WatchForInterrupt();
  serial::RecordLineWhenAsked(profile.name, frontend::VERSION);
  LoadingRun run;
  LoaderSettings settings;
  platform::Print(frontend::BANNER_FORMAT, profile.bannerTitle, frontend::VERSION,
                  frontend::MAKERS_NOTICE);

  run.settingsStore = ReadSettings(argc > 0 && argv[0] != nullptr ? argv[0] : "",
                                   profile.hasDownloadMode, settings);

  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  if (ScanArguments(arguments, profile.hasDownloadMode, settings, run.programName) ==
      ArgumentScan::UsageRequested)
    ShowUsage(profile, settings);

  platform::Print(frontend::USING_PORT_FORMAT, settings.portNumber);
  if (settings.dirty) WriteSettings(run.settingsStore, settings);
  platform::EndProcessIfInterrupted();

  if (run.programName.empty()) run.programName = PromptForProgramName(stdin);
  platform::EndProcessIfInterrupted();
  CheckProgramName(run.programName);

  const auto laneFileNames = lanes::LaneFileNames(run.programName);
  if (profile.takesDateStamp) run.dateStamp = ReadDateStamp(laneFileNames[0]);
  OpenLaneFiles(laneFileNames, run.lanes);
  serial::KeepTranscriptOff(RunOwnFiles(laneFileNames, run.lanes, run.settingsStore.file));
  platform::EndProcessIfInterrupted();

  CarryOutLoadingRun(profile, run, settings);
}

}  // namespace frontend
