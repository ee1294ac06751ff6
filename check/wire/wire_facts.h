#pragma once
// What the decoder needs to know of the whole transcript besides the bytes,
// read in one reading before the bytes are decoded: how it ends (close, the
// exit code, its last time, what ended the run where the host's side says:
// a time-out, a key or an interrupt), the RTS pulse and the CTS wait before
// the host's first byte, where the line was dropped first, the rate set last
// and the program's last console lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/wire/wire_events.h"
#include "check/wire/wire_report.h"
#include "transcript/event_fields.h"
#include "transcript/line_drop.h"

namespace check {

struct LineDropSeen {
  transcript::LineDrop drop;
  std::int64_t micros = 0;
  std::size_t line = 0;
  // A failed write: the bytes of the event before it never went out.
  bool failedSend = false;
  bool beforeWakeUp = false;  // no RTS change came before it: the line was being set up
  // A failed state that would have switched CTS flow control.
  bool flowControlChange = false;
};

// What the host's side says ended the run, where the line alone does not:
// a --timeout that ran out, a key, an interrupt.
struct RunEnding {
  transcript::EventKind kind = transcript::EventKind::Interrupt;  // TimedOut, Key or Interrupt
  std::int64_t micros = 0;
  std::size_t event = 0;            // index of its event
  std::size_t line = 0;             // that event's line in the file
  transcript::WaitTimeOut timeOut;  // TimedOut's
};

struct TranscriptFacts {
  std::size_t events = 0;
  std::size_t lastLine = 0;  // of the last event, 0 for none
  bool closed = false;       // the last event is a close
  std::optional<std::int64_t> exitCode;
  std::int64_t endMicros = 0;  // when the last of the events ended
  unsigned lastRate = 0;       // the rate set last, 0 for none
  WireConnection wakeUp;       // its wake-up, CTS wait and looks
  std::optional<LineDropSeen> lineDrop;
  std::optional<RunEnding> ending;        // the first
  std::vector<std::string> consoleLines;  // the last few, as FAULT_CONSOLE_LINES says
};

// The last console lines shown beside the first fault.
inline constexpr std::size_t FAULT_CONSOLE_LINES = 8;

TranscriptFacts ReadFacts(transcript::Side side, EventReading& reading);

}  // namespace check
