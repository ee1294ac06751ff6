#include "check/wire/wire_host_view.h"

namespace check {

using transcript::EventKind;

namespace {

// The party that sent the bytes of a tx or rx event of this transcript.
LineParty SenderOf(const transcript::Transcript& transcript, EventKind kind) {
  const bool sentByWriter = kind == EventKind::Tx;
  const bool writerIsHost = transcript.header.side == transcript::Side::Host;
  return sentByWriter == writerIsHost ? LineParty::Host : LineParty::Board;
}

}  // namespace

HostView ViewFromHost(const transcript::Transcript& transcript) {
  HostView view;
  const bool hostSide = transcript.header.side == transcript::Side::Host;
  std::size_t lastByteEvent = 0;
  for (std::size_t index = 0; index < transcript.events.size(); ++index) {
    const transcript::Event& event = transcript.events[index];
    if (event.kind == EventKind::RxTimeout && hostSide) {
      view.board.push_back({LineParty::Board, std::nullopt, event.micros, index});
      continue;
    }
    if (event.kind != EventKind::Tx && event.kind != EventKind::Rx) continue;
    const LineParty from = SenderOf(transcript, event.kind);
    auto& bytes = from == LineParty::Host ? view.host : view.board;
    for (const std::uint8_t byte : event.bytes) bytes.push_back({from, byte, event.micros, index});
    lastByteEvent = index;
  }
  // The board's side shows no reads that found nothing: where its bytes end
  // and the transcript goes on, the host waited in vain until the next event.
  if (!hostSide && lastByteEvent + 1 < transcript.events.size()) {
    const transcript::Event& next = transcript.events[lastByteEvent + 1];
    view.board.push_back({LineParty::Board, std::nullopt, next.micros, lastByteEvent + 1});
  }
  return view;
}

}  // namespace check
