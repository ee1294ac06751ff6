/*
 * Sorts a transcript's bytes into what the host sent and what the board sent, whichever side
 * recorded it. Each byte keeps its event's time and index.
 */
#include "check/wire_host_view.h"

namespace check {

using transcript::EventKind;

// Expects Tx or Rx. A host's Tx and a board's Rx both give Host, as the two flags agree; otherwise
// the sender is the Board.
LineParty SenderOf(const transcript::Transcript& transcript, EventKind kind) {
  const bool sentByWriter = kind == EventKind::Tx;
  const bool writerIsHost = transcript.header.side == transcript::Side::Host;
  return sentByWriter == writerIsHost ? LineParty::Host : LineParty::Board;
}

HostView ViewFromHost(const transcript::Transcript& transcript) {
  HostView view;
  for (std::size_t index = 0; index < transcript.events.size(); ++index) {
    const transcript::Event& event = transcript.events[index];
    if (event.kind == EventKind::RxTimeout) {
      // A read time-out enters the board's list as an entry without a byte, keeping its place
      // among the answers.
      view.board.push_back({LineParty::Board, std::nullopt, event.micros, index});
      continue;
    }
    if (event.kind != EventKind::Tx && event.kind != EventKind::Rx) continue;
    const LineParty from = SenderOf(transcript, event.kind);
    auto& bytes = from == LineParty::Host ? view.host : view.board;
    for (const std::uint8_t byte : event.bytes) bytes.push_back({from, byte, event.micros, index});
  }
  return view;
}

}  // namespace check
