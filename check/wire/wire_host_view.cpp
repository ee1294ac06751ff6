#include "check/wire/wire_host_view.h"

namespace check {

using transcript::EventKind;
using transcript::Party;

HostView ViewFromHost(const transcript::Transcript& transcript) {
  HostView view;
  const bool hostSide = transcript.header.side == transcript::Side::Host;
  std::size_t lastByteEvent = 0;
  for (std::size_t index = 0; index < transcript.events.size(); ++index) {
    const transcript::Event& event = transcript.events[index];
    if (event.kind == EventKind::RxTimeout && hostSide) {
      view.board.push_back({Party::Board, std::nullopt, LineCondition::Clean, event.micros, index});
      continue;
    }
    if (event.kind == EventKind::FramingError || event.kind == EventKind::Break) {
      const Party from = event.text == transcript::LINE_NAME_HOST ? Party::Host : Party::Board;
      const std::optional<std::uint8_t> value =
          event.bytes.empty() ? std::nullopt : std::optional<std::uint8_t>(event.bytes.front());
      const LineCondition condition =
          event.kind == EventKind::Break ? LineCondition::Break : LineCondition::FramingError;
      // The host's stream holds what was sent: a damaged byte, not a glitch or a break.
      if (from == Party::Board || (value && condition == LineCondition::FramingError)) {
        (from == Party::Host ? view.host : view.board)
            .push_back({from, condition == LineCondition::Break ? std::nullopt : value, condition,
                        event.micros, index});
        lastByteEvent = index;
      }
      continue;
    }
    const std::optional<Party> from = transcript::SenderOf(transcript.header.side, event.kind);
    if (!from) continue;
    auto& bytes = *from == Party::Host ? view.host : view.board;
    for (const std::uint8_t byte : event.bytes)
      bytes.push_back({*from, byte, LineCondition::Clean, event.micros, index});
    lastByteEvent = index;
  }
  // The board's side and a capture show no reads that found nothing: where
  // the bytes end and the transcript goes on, the host waited in vain until
  // the next event.
  if (!hostSide && lastByteEvent + 1 < transcript.events.size()) {
    const transcript::Event& next = transcript.events[lastByteEvent + 1];
    view.board.push_back(
        {Party::Board, std::nullopt, LineCondition::Clean, next.micros, lastByteEvent + 1});
  }
  return view;
}

}  // namespace check
