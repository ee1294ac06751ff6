#include "check/wire/wire_byte_stream.h"

#include <utility>

#include "transcript/event_fields.h"

namespace check {

using transcript::EventKind;
using transcript::Party;

namespace {

std::size_t EndIndex(Party from) { return from == Party::Host ? 0 : 1; }

}  // namespace

WireBytes::WireBytes(std::unique_ptr<EventReading> reading, transcript::Side side)
    : reading(std::move(reading)),
      side(side),
      txSender(*transcript::SenderOf(side, EventKind::Tx)),
      rxSender(*transcript::SenderOf(side, EventKind::Rx)) {}

const WireByte* WireBytes::At(Party from, std::size_t index) {
  End& end = ends[EndIndex(from)];
  if (index < end.firstKept) return nullptr;  // forgotten: never asked for by the decoder
  while (index - end.firstKept >= end.kept.size()) {
    if (!TakeWaiting(end) && !ReadEvent(from)) return nullptr;
  }
  while (index - end.firstKept > KEPT_BYTES) {
    end.kept.pop_front();
    ++end.firstKept;
  }
  return &end.kept[index - end.firstKept];
}

bool WireBytes::TakeWaiting(End& end) {
  if (end.runs.empty()) return false;
  Run& run = end.runs.front();
  WireByte byte = run.first;
  if (run.ofValues) {
    byte.value = end.values.front();
    end.values.pop_front();
  }
  end.kept.push_back(byte);
  if (--run.count == 0) end.runs.pop_front();
  return true;
}

void WireBytes::Queue(Party from, const WireByte& single) {
  ends[EndIndex(from)].runs.push_back(Run{single, 1, false});
}

bool WireBytes::ReadEvent(Party asking) {
  if (ended) return false;
  const bool hostSide = side == transcript::Side::Host;
  if (!reading->Next()) {
    ended = true;
    // The board's side and a capture show no reads that found nothing:
    // where the bytes end and the transcript goes on, the host waited in
    // vain until the next event.
    if (!hostSide && silenceAfter) Queue(Party::Board, *silenceAfter);
    return !hostSide && silenceAfter;
  }
  const transcript::Event& event = reading->Current();
  const std::size_t index = events++;
  const auto byteAt = [&](Party from) {
    return WireByte{from, std::nullopt, event.micros, index, reading->CurrentLine(), rate};
  };
  // The bytes of one end, most of the events, first.
  if (event.kind == EventKind::Tx || event.kind == EventKind::Rx) {
    const Party sender = event.kind == EventKind::Tx ? txSender : rxSender;
    lastByteEvent = index;
    silenceAfter.reset();
    End& end = ends[EndIndex(sender)];
    std::size_t waiting = 0;  // the first byte that waits
    if (sender == asking && end.runs.empty()) {
      // The first byte is the one asked for: it waits for nothing.
      WireByte first = byteAt(sender);
      first.value = event.bytes.front();
      end.kept.push_back(first);
      waiting = 1;
    }
    if (waiting == event.bytes.size()) return true;
    end.runs.push_back(Run{byteAt(sender), event.bytes.size() - waiting, true});
    for (std::size_t at = waiting; at < event.bytes.size(); ++at)
      end.values.push_back(event.bytes[at]);
    return true;
  }
  if (event.kind == EventKind::State) {
    const std::optional<transcript::LineState> state = transcript::ReadLineState(event);
    if (state && state->rate) rate = *state->rate;
  }
  if (event.kind == EventKind::RxTimeout && hostSide) {
    Queue(Party::Board, byteAt(Party::Board));
    return true;
  }
  if (event.kind == EventKind::FramingError || event.kind == EventKind::Break) {
    const Party line = event.text == transcript::LINE_NAME_HOST ? Party::Host : Party::Board;
    const bool framing = event.kind == EventKind::FramingError;
    // The host's bytes are what was sent: a damaged byte, not a glitch or a break.
    if (line == Party::Host && (!framing || event.bytes.empty())) {
      if (index == lastByteEvent + 1) silenceAfter = byteAt(Party::Board);
      return true;
    }
    lastByteEvent = index;
    silenceAfter.reset();
    WireByte damaged = byteAt(line);
    if (framing && !event.bytes.empty()) damaged.value = event.bytes.front();
    damaged.condition = framing ? LineCondition::FramingError : LineCondition::Break;
    Queue(line, damaged);
    return true;
  }
  if (index == lastByteEvent + 1) silenceAfter = byteAt(Party::Board);
  return true;
}

}  // namespace check
