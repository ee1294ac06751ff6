/*
 * Wakes the board and finds the baud rate it answers at. ConnectTarget first has WaitTargetReady
 * pulse RTS and wait for a fresh CTS, then switches between the two rates, sending sync pairs at
 * each until one is echoed. All of it works on the one open port, so the rate set last stays in
 * force for the download. Both loops are open-ended: success returns, while a key or the limit
 * leaves by an exception.
 */
#include "protocol/connection.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "protocol/board_wait.h"
#include "protocol/key_stop.h"
#include "protocol/protocol_messages.h"
#include "serial/port.h"

namespace protocol {

namespace {

constexpr int RATE_HIGH = 115200;
constexpr int RATE_LOW = 38400;
constexpr int PAIRS_PER_RATE = 2;
constexpr unsigned FLOW_CONTROL_SETTLE_MS = 50;
constexpr unsigned CTS_POLL_PAUSE_MS = 5;
constexpr int PROGRESS_COUNTER_START = 80;
constexpr unsigned ECHO_PAUSE_MS = 50;

}  // namespace

void WaitTargetReady(const WaitRules& rules, run::RunEvents& events) {
  // Read before the pulse, so that an activation the pulse itself causes shows as a changed count
  // in the loop.
  const std::uint32_t activationsBeforePulse = serial::CtsActivationsReported();
  serial::SetRts(true);
  serial::SetRts(false);
  serial::SetHardwareFlowControl(true);
  platform::SleepMilliseconds(FLOW_CONTROL_SETTLE_MS);
  // A serial device server reports CTS only when it changes or is asked: the
  // level cached from before the pulse would otherwise pass for the first look.
  serial::RefreshCts();
  const BoardWait ctsWait(protocol::WAITED_FOR_CTS, rules, events, false);
  const bool initiallyActive = serial::CtsActive();
  bool seenInactive = false;
  int progressCounter = PROGRESS_COUNTER_START;
  platform::FlushConsole();
  for (;;) {
    // A line active at the first look may still show its state from before the pulse, so it counts
    // only after a drop.
    if (!initiallyActive || seenInactive) {
      if (serial::CtsActive()) return;
    } else if (!serial::CtsActive()) {
      seenInactive = true;
    } else if (serial::CtsActivationsReported() != activationsBeforePulse) {
      // The server saw CTS drop and rise again between two of its samples.
      return;
    }
    if (progressCounter > 0) {
      --progressCounter;
    } else {
      platform::PrintText(protocol::CTS_WAIT_PROGRESS);
      platform::FlushConsole();
      progressCounter = PROGRESS_COUNTER_START;
    }
    ctsWait.Check();
    platform::SleepMilliseconds(CTS_POLL_PAUSE_MS);
  }
}

bool SyncEchoReceived(std::uint8_t syncByte) {
  // Without this look, a silent board would hold ReceiveWait for its whole time-out after every
  // pair.
  if (!serial::InputPending()) return false;
  // One byte is read per look: a stray byte ahead of the echo fails this look and leaves the echo
  // unread.
  return serial::ReceiveWait() == syncByte;
}

SyncPairs SendSyncPairs(int pairs, std::uint8_t syncByte, int baudRate, bool verbose,
                        const WaitRules& rules, run::RunEvents& events) {
  SyncPairs result;
  while (result.sent < pairs) {
    serial::Transmit(syncByte);
    serial::Transmit(syncByte);
    ++result.sent;
    events.SyncPairSent();
    if (verbose) {
      platform::Print(protocol::SYNC_PAIR_TRACE_FORMAT, syncByte,
                      static_cast<int>(platform::MillisecondsSinceStart()), baudRate);
      platform::FlushConsole();
    }
    EndRunIfKeyPressed(rules, events, false);
    platform::SleepMilliseconds(ECHO_PAUSE_MS);
    if (SyncEchoReceived(syncByte)) {
      result.answered = true;
      break;
    }
  }
  return result;
}

Connection ConnectTarget(std::uint8_t syncByte, int storedBaudRate, bool verbose,
                         const WaitRules& rules, run::RunEvents& events) {
  const platform::KeyWatch keyWatch(rules.keysWatched);
  WaitTargetReady(rules, events);
  // Built after the CTS wait, so the sync wait has the full limit to itself: with 10 s set, the
  // two together may take about 20 s.
  const BoardWait syncWait(protocol::WAITED_FOR_SYNC_ECHO, rules, events, false);
  Connection connection;
  // A stored rate of neither value, such as 9600, starts at 38400 too.
  bool tryHighRate = storedBaudRate == RATE_HIGH;
  for (;;) {
    connection.baudRate = tryHighRate ? RATE_HIGH : RATE_LOW;
    tryHighRate = !tryHighRate;
    serial::SetBaudRate(connection.baudRate);
    const SyncPairs pairs =
        SendSyncPairs(PAIRS_PER_RATE, syncByte, connection.baudRate, verbose, rules, events);
    connection.attempts += pairs.sent;
    if (pairs.answered) {
      events.Connected();
      return connection;
    }
    // Stays set when the other rate answers later. Stored 115200 with a board at 38400 that echoes
    // the first pair gives attempts 3, baudRate 38400, rateMissed true.
    connection.rateMissed = true;
    syncWait.Check();
  }
}

}  // namespace protocol
