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
      view.board.push_back({Party::Board, std::nullopt, event.micros, index});
      continue;
    }
    const std::optional<Party> from = transcript::SenderOf(transcript.header.side, event.kind);
    if (!from) continue;
    auto& bytes = *from == Party::Host ? view.host : view.board;
    for (const std::uint8_t byte : event.bytes) bytes.push_back({*from, byte, event.micros, index});
    lastByteEvent = index;
  }
  // The board's side shows no reads that found nothing: where its bytes end
  // and the transcript goes on, the host waited in vain until the next event.
  if (!hostSide && lastByteEvent + 1 < transcript.events.size()) {
    const transcript::Event& next = transcript.events[lastByteEvent + 1];
    view.board.push_back({Party::Board, std::nullopt, next.micros, lastByteEvent + 1});
  }
  return view;
}

}  // namespace check
