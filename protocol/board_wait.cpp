/*
 * Bounds a wait on the board by a clock that starts in the constructor. The caller's polling loop
 * calls Check, which leaves the loop by throwing on a key or a passed limit; AwaitInput goes
 * before a blocking read that could outlast the limit and runs the same Check.
 */
#include "protocol/board_wait.h"

#include "platform/clock.h"
#include "platform/text_format.h"
#include "protocol/key_stop.h"
#include "protocol/protocol_messages.h"
#include "run/run_failure.h"
#include "serial/port.h"

namespace protocol {

namespace {
constexpr unsigned INPUT_LOOK_PAUSE_MS = 10;
}

BoardWait::BoardWait(const char* waitedFor, const WaitRules& rules, run::RunEvents& events,
                     bool boardAnswered)
    : waitedFor(waitedFor),
      rules(rules),
      events(events),
      boardAnswered(boardAnswered),
      startMs(platform::MillisecondsSinceStart()) {}

double BoardWait::SecondsWaited() const {
  return static_cast<double>(platform::MillisecondsSinceStart() - startMs) / 1000.0;
}

void BoardWait::Check() const {
  // Keys go first: one pressed just as the limit passes ends the run as a key stop, not as a
  // time-out.
  EndRunIfKeyPressed(rules, events, boardAnswered);
  if (rules.limitSeconds <= 0 || SecondsWaited() < rules.limitSeconds) return;
  events.BoardWaitTimedOut(rules.limitSeconds, waitedFor);
  run::FailRun(run::FaultKind::TimedOut,
               platform::FormatText(protocol::WAIT_TIMED_OUT_FORMAT, rules.limitSeconds, waitedFor),
               run::AfterFailure::CloseLine);
}

void BoardWait::AwaitInput() const {
  if (rules.limitSeconds <= 0) return;
  // With a limit of 5 s and a 2 s read, the polling below starts once 3 s have passed.
  constexpr double READ_SECONDS = serial::READ_TIMEOUT_MS / 1000.0;
  for (;;) {
    Check();
    // A read that would end before the limit does: the read's own time-out
    // tells a silent board as it always has.
    if (rules.limitSeconds - SecondsWaited() > READ_SECONDS) return;
    if (serial::InputPending()) return;
    platform::SleepMilliseconds(INPUT_LOOK_PAUSE_MS);
  }
}

}  // namespace protocol
