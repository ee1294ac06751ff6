#include "check/capture/capture_events.h"

#include <algorithm>
#include <iterator>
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

void AddFrames(std::span<const Frame> frames, std::vector<Event>& events) {
  // The host's write that goes on while the board's echoes come: it keeps
  // the time of its first byte, as the host's side records it.
  std::optional<std::size_t> hostWrite;
  std::int64_t hostWriteEnd = 0;
  for (const Frame& frame : frames) {
    const std::string line = LineName(frame.line);
    if (frame.kind == FrameKind::Break) {
      events.push_back(
          transcript::LineConditionEvent(frame.startMicros, EventKind::Break, line, {}));
    } else if (frame.kind == FrameKind::FramingError) {
      std::vector<std::uint8_t> bytes;
      if (frame.value) bytes.push_back(*frame.value);
      events.push_back(
          transcript::LineConditionEvent(frame.startMicros, EventKind::FramingError, line, bytes));
    } else if (frame.line == Line::Board) {
      events.push_back(transcript::BytesEvent(frame.startMicros, EventKind::Rx, {*frame.value}));
    } else if (hostWrite &&
               frame.startMicros - hostWriteEnd <= WRITE_PAUSE_BITS * 1'000'000 / frame.rate) {
      events[*hostWrite].bytes.push_back(*frame.value);
    } else {
      hostWrite = events.size();
      events.push_back(transcript::BytesEvent(frame.startMicros, EventKind::Tx, {*frame.value}));
    }
    if (frame.line != Line::Host) continue;
    if (frame.kind != FrameKind::Clean) hostWrite.reset();
    hostWriteEnd = frame.endMicros;
  }
}

}  // namespace

std::vector<Event> CaptureEvents(const CapturedLines& lines) {
  // Set apart by kind first, merged by time after: a state and the modem
  // lines come before the bytes of the same microsecond.
  std::vector<Event> events;
  for (const RateStretch& stretch : lines.stretches)
    events.push_back(RateEvent(stretch.fromMicros, stretch.rate));
  if (lines.rts) {
    for (const Edge& edge : *lines.rts) {
      // A line that starts inactive is no edge.
      if (edge.micros > 0 || edge.level)
        events.push_back(transcript::NumberEvent(edge.micros, EventKind::Rts, edge.level ? 1 : 0));
    }
  }
  if (lines.cts) {
    for (const Edge& edge : *lines.cts) events.push_back(CtsLook(edge.micros, edge.level));
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.micros < b.micros; });
  // The bytes are merged in frame by frame: a tx that goes on past a modem
  // edge stays one write, as the host made it.
  std::vector<Event> bytes;
  AddFrames(lines.frames, bytes);
  std::vector<Event> merged;
  merged.reserve(events.size() + bytes.size() + 1);
  std::merge(events.begin(), events.end(), bytes.begin(), bytes.end(), std::back_inserter(merged),
             [](const Event& a, const Event& b) { return a.micros < b.micros; });
  const std::int64_t end = std::max(lines.endMicros, merged.empty() ? 0 : merged.back().micros);
  merged.push_back(transcript::PlainEvent(end, EventKind::Close));
  return merged;
}

}  // namespace check::capture
