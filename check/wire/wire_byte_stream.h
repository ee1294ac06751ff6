#pragma once
// The bytes one end of the line sent, as the host sees the line, whichever
// side wrote the transcript: on the board's side its rx are the host's bytes
// and its tx the board's. Read off a reading of its own as far as they are
// asked for, one per element, in order, each with the event that carried it;
// only the last few asked for are kept.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "check/wire/wire_events.h"
#include "transcript/sender.h"

namespace check {

// One byte on the wire. For the board, a byte that never came: a read that
// found nothing within its time-out (a host's rx-timeout), or on the board's
// side and in a capture the silence from the last byte on the wire to the
// next event. In a capture a frame with a framing error is a byte of its
// line (with the value read; the board's also without one) and a break on
// the board's line a byte that never came.
// What a capture saw wrong with a byte's frame, or in its place.
enum class LineCondition { Clean, FramingError, Break };

struct WireByte {
  transcript::Party from = transcript::Party::Host;
  std::optional<std::uint8_t> value;  // empty: the read found no byte
  std::int64_t micros = 0;
  std::size_t event = 0;  // index of the event in the transcript
  std::size_t line = 0;   // that event's line in the file, from 1
  unsigned rate = 0;      // the line's rate set last before the event, 0 if none
  LineCondition condition = LineCondition::Clean;
};

class WireByteStream {
 public:
  WireByteStream(std::unique_ptr<EventReading> reading, transcript::Side side,
                 transcript::Party from);

  // The byte at index (from 0), read as far as it: nullptr past the last.
  // A byte asked for stays valid until one some KEPT_BYTES further is.
  const WireByte* At(std::size_t index);

 private:
  // Adds the next byte: false after the last.
  bool ReadOn();
  // Reads the next event: its bytes to be taken if they are from this end,
  // a silence added if it is one. False after the last.
  bool ReadEvent();

  static constexpr std::size_t KEPT_BYTES = 16;

  std::unique_ptr<EventReading> reading;
  transcript::Side side;
  transcript::Party from;
  std::deque<WireByte> bytes;
  std::size_t firstKept = 0;  // the index of bytes.front()
  std::size_t events = 0;     // read so far
  unsigned rate = 0;
  bool ended = false;
  WireByte eventByte;          // the current event's bytes, but for their value
  std::size_t eventBytes = 0;  // of the current event, when they are from this end
  std::size_t nextOfEvent = 0;
  std::size_t lastByteEvent = 0;         // of either end
  std::optional<WireByte> silenceAfter;  // the event after it, as a board's silence
};

}  // namespace check
