#include "frontend/loading_run.h"

#include "lanes/lane_reader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "serial/connection.h"
#include "serial/port.h"

namespace {

// The board may still send sync echoes and other stale bytes after the
// connection: look at the input queue this many times, dropping one waiting
// byte per look, before the first command.
constexpr int DRAIN_POLLS = 1000;

void DrainStaleInput() {
  for (int poll = 0; poll < DRAIN_POLLS; ++poll) {
    if (InputPending()) ReceiveWait();
  }
}

}  // namespace

void CarryOutLoadingRun(const LoaderProfile& profile, LoadingRun& run, LoaderSettings& settings) {
  OpenPort(settings.portNumber, settings.baudRate);

  const unsigned long connectStart = MillisecondsSinceStart();
  const int attempts =
      ConnectTarget(profile.syncByte, settings.baudRate, settings.dirty, settings.verbose);
  const unsigned long connectTime = MillisecondsSinceStart() - connectStart;
  if (settings.verbose) {
    Print("\nTarget Connected In %3.0f Milliseconds, %d Attempt(s) Required\n",
          static_cast<double>(connectTime), attempts);
  }
  PrintText("\nConnected To Target\n");
  const unsigned long downloadStart = MillisecondsSinceStart();

  // Now it holds the rate at which the board answered.
  if (settings.dirty) WriteSettings(settings);
  DrainStaleInput();

  profile.runProtocolStages(run, settings);

  Print("\n%s Started At Address %08lX(HEX)\n", run.programName.c_str(),
        static_cast<unsigned long>(LoadAddress));
  run.lanes.Close();
  Print("\nDownload Time = %3.1f Seconds\n",
        static_cast<double>(MillisecondsSinceStart() - downloadStart) / 1000.0);
  CloseLinkAndExit(0);
}
