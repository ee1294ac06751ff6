#include "serial/connection.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "serial/port.h"

namespace {

constexpr int RATE_HIGH = 115200;
constexpr int RATE_LOW = 38400;
constexpr int PAIRS_PER_RATE = 2;
constexpr unsigned FLOW_CONTROL_SETTLE_MS = 50;
constexpr unsigned CTS_POLL_PAUSE_MS = 5;
constexpr int PROGRESS_COUNTER_START = 80;
constexpr unsigned ECHO_PAUSE_MS = 50;

int attemptCount = 0;
bool rateToggle = false;

// A key ends the run without a word; the key is consumed.
void EndRunOnKey() {
  if (!KeyPressed()) return;
  ConsumeKey();
  CloseLinkAndExit(2);
}

}  // namespace

void WaitTargetReady() {
  const std::uint32_t activationsBeforePulse = CTSActivationsReported();
  SetRtsSignal(1);
  SetRtsSignal(0);
  EnableAuto_RTS_CTS(1);
  SleepMilliseconds(FLOW_CONTROL_SETTLE_MS);
  // A serial device server reports CTS only when it changes or is asked: the
  // level cached from before the pulse would otherwise pass for the first look.
  RefreshCTSSignal();
  const bool initiallyActive = CTSSignalSet() == 1;
  bool seenInactive = false;
  int progressCounter = PROGRESS_COUNTER_START;
  FlushConsole();
  for (;;) {
    if (!initiallyActive || seenInactive) {
      if (CTSSignalSet() == 1) return;
    } else if (CTSSignalSet() == 0) {
      seenInactive = true;
    } else if (CTSActivationsReported() != activationsBeforePulse) {
      // The server saw CTS drop and rise again between two of its samples.
      return;
    }
    if (progressCounter > 0) {
      --progressCounter;
    } else {
      PrintText("*");
      FlushConsole();
      progressCounter = PROGRESS_COUNTER_START;
    }
    EndRunOnKey();
    SleepMilliseconds(CTS_POLL_PAUSE_MS);
  }
}

int SyncEchoReceived(std::uint8_t syncByte) {
  if (!InputPending()) return 0;
  return ReceiveWait() == syncByte ? 1 : 0;
}

int SendSyncPair(int pairs, std::uint8_t syncByte, int baudRate, bool verbose) {
  while (pairs != 0) {
    Transmit(syncByte);
    Transmit(syncByte);
    --pairs;
    ++attemptCount;
    if (verbose) {
      Print("\nSent 0x%02X Twice At Timestamp %d With %d Baud", syncByte,
            static_cast<int>(MillisecondsSinceStart()), baudRate);
      FlushConsole();
    }
    EndRunOnKey();
    SleepMilliseconds(ECHO_PAUSE_MS);
    if (SyncEchoReceived(syncByte) == 1) return 1;
  }
  return 0;
}

int ConnectTarget(std::uint8_t syncByte, int& baudRate, bool& settingsDirty, bool verbose) {
  const KeyWatch keyWatch;
  WaitTargetReady();
  rateToggle = baudRate == RATE_HIGH;
  attemptCount = 0;
  for (;;) {
    baudRate = rateToggle ? RATE_HIGH : RATE_LOW;
    rateToggle = !rateToggle;
    SetBaudRate(baudRate);
    if (SendSyncPair(PAIRS_PER_RATE, syncByte, baudRate, verbose) == 1) return attemptCount;
    settingsDirty = true;
  }
}
