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
#include "frontend/port_list.h"
#include "frontend/program_name.h"
#include "frontend/result_file.h"
#include "frontend/run_listeners.h"
#include "frontend/run_record.h"
#include "frontend/terminal_progress.h"
#include "lanes/lane_file_names.h"
#include "lanes/lane_payload.h"
#include "platform/build_identity.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/process_exit.h"
#include "platform/standard_streams.h"
#include "run/run_failed.h"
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

// The end-of-process hook reaches into this run's record and files: it goes
// with them, however RunLoader is left.
struct EndHookRemoval {
  EndHookRemoval() = default;
  EndHookRemoval(const EndHookRemoval&) = delete;
  EndHookRemoval& operator=(const EndHookRemoval&) = delete;
  ~EndHookRemoval() { platform::RunAtProcessEnd({}); }
};

void AddLaneFiles(run::RunFiles& files, const std::string& programName) {
  for (const std::string& name : lanes::LaneFileNames(programName))
    files.AddLaneFile(name, lanes::FileNameToOpen(name));
}

// The first half of a run, up to the open lane files. Its failures end the
// process at once, the run's listeners told.
void PrepareRun(const LoaderProfile& profile, int argc, char** argv,
                std::vector<std::string>& arguments, const LongOptions& options,
                LoadingRun& loading, RunRecord& record) {
  LoaderSettings& settings = loading.settings;
  loading.settingsStore =
      options.settingsNamed
          ? ReadNamedSettings(options.settingsFile, profile.hasDownloadMode, settings)
          : ReadSettings(argc > 0 && argv[0] != nullptr ? argv[0] : "", profile.hasDownloadMode,
                         settings);
  loading.files.SetSettingsFiles(loading.settingsStore.file.read, loading.settingsStore.file.write);

  const ArgumentScan scan =
      ScanArguments(arguments, profile.hasDownloadMode, settings, loading.programName);
  if (!loading.programName.empty()) AddLaneFiles(loading.files, loading.programName);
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
  if (settings.dirty) WriteSettings(loading.settingsStore, settings, loading.files);
  platform::EndProcessIfInterrupted();

  if (loading.programName.empty()) {
    loading.programName = PromptForProgramName(stdin);
    AddLaneFiles(loading.files, loading.programName);
  }
  platform::EndProcessIfInterrupted();
  CheckProgramName(loading.programName);
  if (!loading.programName.empty()) record.programName = loading.programName;

  const auto laneFileNames = lanes::LaneFileNames(loading.programName);
  try {
    if (profile.takesDateStamp) loading.dateStamp = ReadDateStamp(laneFileNames[0]);
    OpenLaneFiles(laneFileNames, loading.lanes);
  } catch (run::RunFailed& failure) {
    // No name at all (standard input closed at the prompt) leaves no file
    // to open: the name is what is missing.
    if (loading.programName.empty()) failure.kind = run::FaultKind::ProgramName;
    throw;
  }
  platform::EndProcessIfInterrupted();
}

}  // namespace

// Closed standard streams are opened on the null device before anything
// else. The long options are taken next: a refused one, --version,
// --list-ports and --help end the run before anything is opened; from then
// on a result file asked for is written however the run ends. A wire transcript asked for
// with C6X_TRACE starts with the banner. Ctrl-C, Ctrl-\, SIGTERM and a
// hang-up count from the first line on: each step before the port is open
// ends the process when one came, with what was printed flushed; the
// prompt's read returns early when one comes.
void RunLoader(const LoaderProfile& profile, int argc, char** argv) {
  if (!platform::OpenClosedStandardStreams()) platform::EndProcess(2);
  platform::RunAtProcessEnd({});
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  const LongOptions options = TakeLongOptions(profile.name, arguments);
  if (options.version) {
    platform::PrintText(platform::VersionLine(profile.name, frontend::VERSION));
    platform::EndProcess(0);
  }
  if (options.listPorts) ShowPortList(options.json);
  if (options.help) {
    PrintBanner(profile);
    ShowLongHelp(profile);
  }

  LoadingRun loading;
  RunRecord record;
  RunRecordListener recordListener(record);
  RunListeners listeners;
  listeners.Add(recordListener);
  loading.events = &listeners;
  loading.waits = {options.timeoutSeconds.value_or(0), !options.noKey};
  loading.files.AddRunningProgram();

  const EndHookRemoval endHookRemoval;
  if (options.resultFile) {
    WriteResultAtEnd(*options.resultFile,
                     {profile.name, VersionNumber(), platform::BuildDescription()}, record,
                     loading.files);
  }

  platform::WatchForInterrupt();
  std::optional<serial::LineRecording> recording;
  if (const std::optional<std::string> trace = platform::EnvironmentVariable("C6X_TRACE");
      trace && !trace->empty()) {
    recording.emplace(*trace, serial::TranscriptIdentity{profile.name, frontend::VERSION},
                      loading.files);
    loading.recording = &*recording;
    listeners.Add(*recording);
  }
  PrintBanner(profile);

  try {
    PrepareRun(profile, argc, argv, arguments, options, loading, record);
  } catch (const run::RunFailed& failure) {
    listeners.Failed(failure.kind, failure.message);
    platform::EndProcess(2);
  }

  // The figures beside the address line, on a terminal only and when the
  // lanes' size can be read ahead.
  std::optional<TerminalProgress> progress;
  if (platform::ConsoleIsTerminal())
    if (const std::optional<std::uint64_t> payload = lanes::PayloadBytes(loading.lanes))
      listeners.Add(progress.emplace(*payload));

  CarryOutLoadingRun(profile, loading, record);
}

}  // namespace frontend
