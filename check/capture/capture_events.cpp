#include "check/capture/capture_events.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "transcript/event_fields.h"

namespace check::capture {

using transcript::Event;
using transcript::EventKind;

namespace {

// Frames on the host's line closer than this to the one before (from its
// stop bit to the next start bit) were written in one go.
constexpr std::int64_t WRITE_PAUSE_BITS = 2;

std::string LineName(Line line) {
  return line == Line::Host ? transcript::LINE_NAME_HOST : transcript::LINE_NAME_BOARD;
}

Event RateEvent(std::int64_t micros, unsigned rate) {
  transcript::LineState state;
  state.rate = rate;
  state.bits = 8;
  state.parity = "none";
  state.stop = "1";
  return transcript::StateEvent(micros, EventKind::State, state);
}

// A look at the modem status as the loaders' ports report CTS in it.
Event CtsLook(std::int64_t micros, bool active) {
  return transcript::ModemLookEvent(micros, {active, active ? 0x0010U : 0x0000U});
}

// The state and modem-line events in time order, made as they are asked
// for: at the same microsecond a state first, then RTS, then CTS.
class LineEvents {
 public:
  explicit LineEvents(const CapturedLines& lines) : lines(lines) {
    // A line that starts inactive is no edge.
    if (lines.rts && !lines.rts->empty() && lines.rts->front().micros == 0 &&
        !lines.rts->front().level)
      rtsAt = 1;
  }

  // The next one's time; nullopt when there is none.
  std::optional<std::int64_t> NextMicros() const {
    std::optional<std::int64_t> next;
    const auto consider = [&](std::optional<std::int64_t> micros) {
      if (micros && (!next || *micros < *next)) next = micros;
    };
    if (stretchAt < lines.stretches.size()) consider(lines.stretches[stretchAt].fromMicros);
    if (lines.rts && rtsAt < lines.rts->size()) consider((*lines.rts)[rtsAt].micros);
    if (lines.cts && ctsAt < lines.cts->size()) consider((*lines.cts)[ctsAt].micros);
    return next;
  }

  // The next one (there must be one).
  Event Take() {
    const std::int64_t micros = *NextMicros();
    if (stretchAt < lines.stretches.size() && lines.stretches[stretchAt].fromMicros == micros) {
      const RateStretch& stretch = lines.stretches[stretchAt++];
      return RateEvent(stretch.fromMicros, stretch.rate);
    }
    if (lines.rts && rtsAt < lines.rts->size() && (*lines.rts)[rtsAt].micros == micros) {
      const Edge& edge = (*lines.rts)[rtsAt++];
      return transcript::NumberEvent(edge.micros, EventKind::Rts, edge.level ? 1 : 0);
    }
    const Edge& edge = (*lines.cts)[ctsAt++];
    return CtsLook(edge.micros, edge.level);
  }

 private:
  const CapturedLines& lines;
  std::size_t stretchAt = 0, rtsAt = 0, ctsAt = 0;
};

// The frames as events, merged with the lines' events by time (theirs
// first at the same microsecond) and handed on. A host's write that goes on
// while the board's echoes come keeps the time of its first byte, as the
// host's side records it: it and what comes after it wait until it ends. A
// write longer than an event holds goes on in the next event, from the time
// of its own first byte.
class FrameEvents {
 public:
  FrameEvents(const CapturedLines& lines,
              const std::function<void(const transcript::Event&)>& write)
      : lineEvents(lines), write(write) {}

  void Add(const Frame& frame) {
    const std::string line = LineName(frame.line);
    if (frame.kind == FrameKind::Break) {
      Queue(transcript::LineConditionEvent(frame.startMicros, EventKind::Break, line, {}));
    } else if (frame.kind == FrameKind::FramingError) {
      std::vector<std::uint8_t> bytes;
      if (frame.value) bytes.push_back(*frame.value);
      Queue(
          transcript::LineConditionEvent(frame.startMicros, EventKind::FramingError, line, bytes));
    } else if (frame.line == Line::Board) {
      Queue(transcript::BytesEvent(frame.startMicros, EventKind::Rx, {*frame.value}));
    } else if (writeOpen &&
               frame.startMicros - hostWriteEnd <= WRITE_PAUSE_BITS * 1'000'000 / frame.rate &&
               waiting.front().bytes.size() < transcript::MAX_EVENT_BYTES) {
      waiting.front().bytes.push_back(*frame.value);
    } else {
      EndWrite();
      waiting.push_back(transcript::BytesEvent(frame.startMicros, EventKind::Tx, {*frame.value}));
      writeOpen = true;
    }
    if (frame.line != Line::Host) return;
    if (frame.kind != FrameKind::Clean) EndWrite();
    hostWriteEnd = frame.endMicros;
  }

  // The rest, and the close at the capture's end (or the last event's).
  void Finish(std::int64_t endMicros) {
    EndWrite();
    while (lineEvents.NextMicros()) Hand(lineEvents.Take());
    write(transcript::PlainEvent(std::max(endMicros, lastMicros), EventKind::Close));
  }

 private:
  void Queue(Event event) {
    if (writeOpen)
      waiting.push_back(std::move(event));
    else
      Emit(event);
  }

  // The open write is whole: it and what waited behind it go.
  void EndWrite() {
    writeOpen = false;
    for (const Event& event : waiting) Emit(event);
    waiting.clear();
  }

  // Hands on the event after the lines' events up to its time.
  void Emit(const Event& event) {
    while (lineEvents.NextMicros() && *lineEvents.NextMicros() <= event.micros)
      Hand(lineEvents.Take());
    Hand(event);
  }

  void Hand(const Event& event) {
    lastMicros = std::max(lastMicros, event.micros);
    write(event);
  }

  LineEvents lineEvents;
  const std::function<void(const transcript::Event&)>& write;
  std::deque<Event> waiting;  // the open write first, then what came during it
  bool writeOpen = false;
  std::int64_t hostWriteEnd = 0;
  std::int64_t lastMicros = 0;
};

}  // namespace

void WriteCaptureEvents(const CapturedLines& lines,
                        const std::function<void(const transcript::Event&)>& write) {
  FrameEvents events(lines, write);
  FrameStore::Reader frames(lines.frames);
  while (const std::optional<Frame> frame = frames.Next()) events.Add(*frame);
  events.Finish(lines.endMicros);
}

}  // namespace check::capture
