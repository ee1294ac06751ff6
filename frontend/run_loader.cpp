#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/frontend_messages.h"
#include "frontend/lane_files.h"
#include "frontend/loader_profile.h"
#include "frontend/loading_run.h"
#include "frontend/long_options.h"
#include "frontend/program_name.h"
#include "frontend/result_file.h"
#include "frontend/run_own_files.h"
#include "lanes/lane_file_names.h"
#include "platform/build_identity.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/keyboard.h"
#include "platform/process_exit.h"
#include "platform/run_record.h"
#include "platform/standard_streams.h"
#include "protocol/board_wait.h"
#include "serial/wire_recording.h"

namespace frontend {

namespace {

void PrintBanner(const LoaderProfile& profile) {
  platform::Print(frontend::BANNER_FORMAT, profile.bannerTitle, frontend::VERSION,
                  frontend::MAKERS_NOTICE);
}

// What the result file calls the run's mode.
const char* ModeName(const LoaderProfile& profile, const LoaderSettings& settings) {
  if (!profile.hasDownloadMode) return "flash";
  return settings.downloadMode == 's' ? "save" : "fast";
}

// The version as a number, without the banner's "V ".
std::string VersionNumber() {
  const std::string_view version = frontend::VERSION;
  return std::string(version.starts_with("V ") ? version.substr(2) : version);
}

}  // namespace

// Closed standard streams are opened on the null device before anything
// else. The long options are taken next: a refused one, --version and
// --help end the run before anything is opened; from then on a result file
// asked for is written however the run ends. A wire transcript asked for
// with C6X_TRACE starts with the banner. Ctrl-C, Ctrl-\, SIGTERM and a
// hang-up count from the first line on: each step before the port is open
// ends the process when one came, with what was printed flushed; the
// prompt's read returns early when one comes.
void RunLoader(const LoaderProfile& profile, int argc, char** argv) {
  if (!platform::OpenClosedStandardStreams()) platform::EndProcess(2);
  platform::ResetRunRecord();
  platform::RunAtProcessEnd({});
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  const LongOptions options = TakeLongOptions(profile.name, arguments);
  if (options.version) {
    platform::PrintText(platform::VersionLine(profile.name, frontend::VERSION));
    platform::EndProcess(0);
  }
  if (options.help) {
    PrintBanner(profile);
    ShowLongHelp(profile);
  }
  if (options.resultFile)
    WriteResultAtEnd(*options.resultFile,
                     {profile.name, VersionNumber(), platform::BuildDescription()});
  if (options.noKey) platform::IgnoreKeys();
  if (options.timeoutSeconds) protocol::LimitBoardWaits(*options.timeoutSeconds);

  platform::WatchForInterrupt();
  serial::RecordLineWhenAsked(profile.name, frontend::VERSION);
  LoadingRun run;
  LoaderSettings settings;
  PrintBanner(profile);

  run.settingsStore =
      options.settingsNamed
          ? ReadNamedSettings(options.settingsFile, profile.hasDownloadMode, settings)
          : ReadSettings(argc > 0 && argv[0] != nullptr ? argv[0] : "", profile.hasDownloadMode,
                         settings);

  KeepResultOff(RunOwnFiles({}, run.lanes, run.settingsStore.file));
  platform::RunRecord& record = platform::TheRunRecord();
  const ArgumentScan scan =
      ScanArguments(arguments, profile.hasDownloadMode, settings, run.programName);
  record.mode = ModeName(profile, settings);
  if (scan == ArgumentScan::UsageRequested) {
    record.usageShown = true;
    ShowUsage(profile, settings);
  }

  settings.device = options.device;
  if (settings.device)
    platform::Print(frontend::USING_DEVICE_FORMAT, settings.device->c_str());
  else
    platform::Print(frontend::USING_PORT_FORMAT, settings.portNumber);
  if (settings.dirty) WriteSettings(run.settingsStore, settings);
  platform::EndProcessIfInterrupted();

  if (run.programName.empty()) run.programName = PromptForProgramName(stdin);
  platform::EndProcessIfInterrupted();
  CheckProgramName(run.programName);
  record.programName = run.programName;

  const auto laneFileNames = lanes::LaneFileNames(run.programName);
  if (profile.takesDateStamp) run.dateStamp = ReadDateStamp(laneFileNames[0]);
  OpenLaneFiles(laneFileNames, run.lanes);
  std::vector<platform::KeptFile> ownFiles =
      RunOwnFiles(laneFileNames, run.lanes, run.settingsStore.file);
  KeepResultOff(ownFiles);
  for (platform::KeptFile& result : ResultFileKept()) ownFiles.push_back(std::move(result));
  serial::KeepTranscriptOff(std::move(ownFiles));
  platform::EndProcessIfInterrupted();

  CarryOutLoadingRun(profile, run, settings);
}

}  // namespace frontend
