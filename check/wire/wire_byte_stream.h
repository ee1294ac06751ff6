#pragma once
// The bytes each end of the line sent, as the host sees the line, whichever
// side wrote the transcript: on the board's side its rx are the host's bytes
// and its tx the board's. Both ends are read off one reading, as far as
// either is asked for, one byte per element, in order, each with the event
// that carried it: the bytes of the end that was asked for less wait in a
// queue of their own, and only the last few asked for are kept.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "check/wire/ring_queue.h"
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

class WireBytes;

// One end's bytes: a view of the reading both share.
class WireByteStream {
 public:
  WireByteStream(WireBytes& bytes, transcript::Party from) : bytes(bytes), from(from) {}

  // The byte at index (from 0), read as far as it: nullptr past the last.
  // A byte asked for stays valid until one some KEPT_BYTES further is.
  const WireByte* At(std::size_t index);

 private:
  WireBytes& bytes;
  transcript::Party from;
};

class WireBytes {
 public:
  WireBytes(std::unique_ptr<EventReading> reading, transcript::Side side);
  WireBytes(const WireBytes&) = delete;
  WireBytes& operator=(const WireBytes&) = delete;

  // The byte at index (from 0) of what one end sent, as WireByteStream::At.
  const WireByte* At(transcript::Party from, std::size_t index);

 private:
  // Bytes of one event (or a single one) not yet asked for.
  struct Run {
    WireByte first;           // the value of each but a single byte is in values
    std::size_t count = 0;    // the bytes left
    bool ofValues = false;    // true: the bytes' values wait in values
  };
  static constexpr std::size_t KEPT_BYTES = 16;

  struct End {
    // The last asked for and the one asked for now: never more than its
    // room, so that a byte asked for stays where it is.
    RingQueue<WireByte> kept{4 * KEPT_BYTES};
    std::size_t firstKept = 0;  // the index of kept.front()
    RingQueue<Run> runs;
    RingQueue<std::uint8_t> values;
  };

  // Moves one waiting byte of the end to its kept ones: false when none waits.
  static bool TakeWaiting(End& end);
  // Reads the next event and queues its bytes at the end that sent them, or
  // a silence it is; the first of them goes straight to the kept ones of
  // the end asking when it is theirs and none waits before it. False after
  // the last.
  bool ReadEvent(transcript::Party asking);
  void Queue(transcript::Party from, const WireByte& single);

  std::unique_ptr<EventReading> reading;
  transcript::Side side;
  // Which end sent a tx and which an rx, asked once: every event is one.
  transcript::Party txSender;
  transcript::Party rxSender;
  End ends[2];  // the host's, the board's
  std::size_t events = 0;  // read so far
  unsigned rate = 0;
  bool ended = false;
  std::size_t lastByteEvent = 0;         // of either end
  std::optional<WireByte> silenceAfter;  // the event after it, as a board's silence
};

inline const WireByte* WireByteStream::At(std::size_t index) { return bytes.At(from, index); }

}  // namespace check
