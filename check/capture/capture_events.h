#pragma once
// A capture's frames and modem-line edges as the events of a transcript
// read from the host's point of view (doc/wire-transcript.md, Captures):
// the rate of each stretch as a state, the host's frames as tx (those that
// follow each other without a pause as one, of at most MAX_EVENT_BYTES),
// the board's as one rx each, damaged frames and breaks as events of their
// own, RTS edges as rts, CTS edges as the host's looks, and the capture's
// end as close. Pure: the events are handed on one at a time as they are
// made, and what is held meanwhile is the board's bytes that come during a
// write of the host's.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "check/capture/frame_store.h"
#include "check/capture/rate_stretches.h"
#include "check/capture/vcd_edges.h"
#include "transcript/transcript_event.h"

namespace check::capture {

struct CapturedLines {
  FrameStore frames;  // each read at the rate of its stretch
  std::vector<RateStretch> stretches;
  std::optional<std::vector<Edge>> rts;  // absent: not captured
  std::optional<std::vector<Edge>> cts;
  std::int64_t endMicros = 0;  // the capture's end
};

// Hands the events to write in the transcript's order.
void WriteCaptureEvents(const CapturedLines& lines,
                        const std::function<void(const transcript::Event&)>& write);

}  // namespace check::capture
