#include "check/wire/wire_byte_stream.h"

#include <utility>

#include "transcript/event_fields.h"

namespace check {

using transcript::EventKind;
using transcript::Party;

WireByteStream::WireByteStream(std::unique_ptr<EventReading> reading, transcript::Side side,
                               transcript::Party from)
    : reading(std::move(reading)), side(side), from(from) {}

const WireByte* WireByteStream::At(std::size_t index) {
  if (index < firstKept) return nullptr;  // forgotten: never asked for by the decoder
  while (index - firstKept >= bytes.size()) {
    if (!ReadOn()) return nullptr;
  }
  while (index - firstKept > KEPT_BYTES) {
    bytes.pop_front();
    ++firstKept;
  }
  return &bytes[index - firstKept];
}

bool WireByteStream::ReadOn() {
  // The bytes of one event are taken one at a time off the reading's event,
  // never all at once: a block sent in one write may be long.
  while (nextOfEvent >= eventBytes) {
    const std::size_t before = bytes.size();
    if (!ReadEvent()) return false;
    if (bytes.size() > before) return true;  // a silence
  }
  WireByte sent = eventByte;
  sent.value = reading->Current().bytes[nextOfEvent++];
  bytes.push_back(sent);
  return true;
}

bool WireByteStream::ReadEvent() {
  nextOfEvent = eventBytes = 0;
  if (ended) return false;
  const bool hostSide = side == transcript::Side::Host;
  if (!reading->Next()) {
    ended = true;
    // The board's side and a capture show no reads that found nothing:
    // where the bytes end and the transcript goes on, the host waited in
    // vain until the next event.
    if (!hostSide && from == Party::Board && silenceAfter) bytes.push_back(*silenceAfter);
    return !hostSide && from == Party::Board && silenceAfter;
  }
  const transcript::Event& event = reading->Current();
  const std::size_t index = events++;
  const WireByte at{from, std::nullopt, event.micros, index, reading->CurrentLine(), rate};
  if (event.kind == EventKind::State) {
    const std::optional<transcript::LineState> state = transcript::ReadLineState(event);
    if (state && state->rate) rate = *state->rate;
  }
  if (event.kind == EventKind::RxTimeout && hostSide) {
    if (from == Party::Board) bytes.push_back(at);
    return true;
  }
  if (event.kind == EventKind::FramingError || event.kind == EventKind::Break) {
    const Party line = event.text == transcript::LINE_NAME_HOST ? Party::Host : Party::Board;
    const bool framing = event.kind == EventKind::FramingError;
    // The host's bytes are what was sent: a damaged byte, not a glitch or a break.
    if (line == Party::Host && (!framing || event.bytes.empty())) {
      if (index == lastByteEvent + 1) silenceAfter = at;
      return true;
    }
    lastByteEvent = index;
    silenceAfter.reset();
    if (line == from) {
      WireByte damaged = at;
      if (framing && !event.bytes.empty()) damaged.value = event.bytes.front();
      damaged.condition = framing ? LineCondition::FramingError : LineCondition::Break;
      bytes.push_back(damaged);
    }
    return true;
  }
  const std::optional<Party> sender = transcript::SenderOf(side, event.kind);
  if (!sender) {
    if (index == lastByteEvent + 1) silenceAfter = at;
    return true;
  }
  lastByteEvent = index;
  silenceAfter.reset();
  if (*sender == from) {
    eventByte = at;
    eventBytes = event.bytes.size();
  }
  return true;
}

}  // namespace check
