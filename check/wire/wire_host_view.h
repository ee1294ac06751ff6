#pragma once
// A transcript's events as the host sees the line, whichever side wrote it:
// on the board's side its rx are the host's bytes and its tx the board's.
// Bytes come one per element, in order, each with the event that carried it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "transcript/sender.h"
#include "transcript/transcript_text.h"

namespace check {

// One byte on the wire. For the board, a byte that never came: a read that
// found nothing within its time-out (a host's rx-timeout), or on the board's
// side the silence from the last byte on the wire to the next event. In a
// capture, a frame with a framing error is a byte of its line (with the
// value read, where the board's had none: without one) and a break on the
// board's line one that never came.
// What a capture saw wrong with a byte's frame, or in its place.
enum class LineCondition { Clean, FramingError, Break };

struct WireByte {
  transcript::Party from = transcript::Party::Host;
  std::optional<std::uint8_t> value;  // empty: the read found no byte
  LineCondition condition = LineCondition::Clean;
  std::int64_t micros = 0;
  std::size_t event = 0;  // index of the event in the transcript
};

struct HostView {
  std::vector<WireByte> host;   // every byte the host sent
  std::vector<WireByte> board;  // every byte the board sent (host: read), and silences
};

HostView ViewFromHost(const transcript::Transcript& transcript);

}  // namespace check
