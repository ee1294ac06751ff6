/*
 * Ends a wait on the board by key or by time. No timer runs here: a BoardWait notes its start when
 * constructed, and the waiting code has to call Check again and again. The limit is shared by all
 * waits and read at each Check.
 */
#include "protocol/board_wait.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/run_failed.h"
#include "protocol/key_stop.h"
#include "protocol/protocol_messages.h"
#include "serial/run_failure.h"

namespace protocol {

namespace {
double limitSeconds = 0;  // 0: no limit
}

void LimitBoardWaits(double seconds) { limitSeconds = seconds; }

BoardWait::BoardWait(const char* waitedFor)
    : waitedFor(waitedFor), startMs(platform::MillisecondsSinceStart()) {}

void BoardWait::Check() const {
  EndRunIfKeyPressed();
  if (limitSeconds <= 0) return;
  const double waitedSeconds =
      static_cast<double>(platform::MillisecondsSinceStart() - startMs) / 1000.0;
  // With a limit of 1.5, a Check at 1499 ms returns and one at 1500 ms ends the run.
  if (waitedSeconds < limitSeconds) return;
  serial::FailRun(platform::FaultKind::TimedOut,
                  platform::FormatText(protocol::WAIT_TIMED_OUT_FORMAT, limitSeconds, waitedFor),
                  platform::AfterFailure::CloseLine);
}

}  // namespace protocol
