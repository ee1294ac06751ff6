#include "frontend/loading_run.h"

#include "frontend/failed_run.h"
#include "frontend/frontend_messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "protocol/connection.h"
#include "serial/port.h"

namespace frontend {

namespace {

// The board may still send sync echoes and other stale bytes after the
// connection: look at the input queue this many times, dropping one waiting
// byte per look, before the first command.
constexpr int DRAIN_POLLS = 1000;

void DrainStaleInput() {
  for (int poll = 0; poll < DRAIN_POLLS; ++poll) {
    if (serial::InputPending()) serial::ReceiveWait();
  }
}

double SecondsSince(unsigned long startMs) {
  return static_cast<double>(platform::MillisecondsSinceStart() - startMs) / 1000.0;
}

// Connects at the stored rate or the other, and keeps the rate that answered.
void Connect(const LoaderProfile& profile, LoadingRun& run, RunRecord& record) {
  LoaderSettings& settings = run.settings;
  const unsigned long connectStart = platform::MillisecondsSinceStart();
  const protocol::Connection connection = protocol::ConnectTarget(
      profile.syncByte, settings.baudRate, settings.verbose, run.waits, *run.events);
  const unsigned long connectTime = platform::MillisecondsSinceStart() - connectStart;
  record.connectionSeconds = static_cast<double>(connectTime) / 1000.0;
  settings.baudRate = connection.baudRate;
  if (connection.rateMissed) settings.dirty = true;
  if (settings.verbose) {
    platform::Print(frontend::CONNECTION_TIME_FORMAT, static_cast<double>(connectTime),
                    connection.attempts);
  }
  platform::PrintText(frontend::CONNECTED);
}

}  // namespace

void CarryOutLoadingRun(const LoaderProfile& profile, LoadingRun& run, RunRecord& record) {
  const serial::LineListeners listeners{run.events, run.recording};
  if (run.settings.device)
    serial::OpenPortDevice(*run.settings.device, run.settings.baudRate, listeners);
  else
    serial::OpenPort(run.settings.portNumber, run.settings.baudRate, listeners);
  RunEndingFailuresOnLine(
      [&] {
        Connect(profile, run, record);
        const unsigned long downloadStart = platform::MillisecondsSinceStart();
        if (run.settings.dirty) WriteSettings(run.settingsStore, run.settings, run.files);
        DrainStaleInput();

        const protocol::Download download = profile.runProtocolStages(run);

        platform::Print(frontend::STARTED_AT_FORMAT, run.programName.c_str(),
                        static_cast<unsigned long>(download.lastLoadAddress));
        run.lanes.Close();
        const double downloadSeconds = SecondsSince(downloadStart);
        record.downloadSeconds = downloadSeconds;
        platform::Print(frontend::DOWNLOAD_TIME_FORMAT, downloadSeconds);
      },
      profile.failureStep, *run.events);
  serial::CloseLinkAndExit(0);
}

}  // namespace frontend
