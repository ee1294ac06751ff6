#include "frontend/loading_run.h"

#include "frontend/failed_run.h"
#include "frontend/frontend_messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/run_record.h"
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

// Connects at the stored rate or the other, and keeps the rate that answered.
void Connect(const LoaderProfile& profile, LoaderSettings& settings) {
  const unsigned long connectStart = platform::MillisecondsSinceStart();
  const protocol::Connection connection =
      protocol::ConnectTarget(profile.syncByte, settings.baudRate, settings.verbose);
  const unsigned long connectTime = platform::MillisecondsSinceStart() - connectStart;
  platform::TheRunRecord().connectionSeconds = static_cast<double>(connectTime) / 1000.0;
  settings.baudRate = connection.baudRate;
  if (connection.rateMissed) settings.dirty = true;
  if (settings.verbose) {
    platform::Print(frontend::CONNECTION_TIME_FORMAT, static_cast<double>(connectTime),
                    connection.attempts);
  }
  platform::PrintText(frontend::CONNECTED);
}

}  // namespace

void CarryOutLoadingRun(const LoaderProfile& profile, LoadingRun& run, LoaderSettings& settings) {
  if (settings.device)
    serial::OpenPortDevice(*settings.device, settings.baudRate);
  else
    serial::OpenPort(settings.portNumber, settings.baudRate);
  RunEndingFailuresOnLine(
      [&] {
        Connect(profile, settings);
        const unsigned long downloadStart = platform::MillisecondsSinceStart();
        if (settings.dirty) WriteSettings(run.settingsStore, settings);
        DrainStaleInput();

        const protocol::Download download = profile.runProtocolStages(run, settings);

        platform::Print(frontend::STARTED_AT_FORMAT, run.programName.c_str(),
                        static_cast<unsigned long>(download.lastLoadAddress));
        run.lanes.Close();
        const double downloadSeconds =
            static_cast<double>(platform::MillisecondsSinceStart() - downloadStart) / 1000.0;
        platform::TheRunRecord().downloadSeconds = downloadSeconds;
        platform::Print(frontend::DOWNLOAD_TIME_FORMAT, downloadSeconds);
      },
      profile.failureStep);
  serial::CloseLinkAndExit(0);
}

}  // namespace frontend
