#include "check/wire/wire_connection.h"

#include <algorithm>
#include <limits>

#include "board_protocol/board_constants.h"
#include "transcript/event_fields.h"

namespace check {

using transcript::EventKind;

namespace {

constexpr std::size_t NO_EVENT = std::numeric_limits<std::size_t>::max();

WireLoader LoaderOfSyncByte(std::uint8_t byte) {
  if (byte == board_protocol::SYNC_BYTE_FLASH) return WireLoader::Flash;
  if (byte == board_protocol::SYNC_BYTE_RAM) return WireLoader::Ram;
  return WireLoader::Unknown;
}

bool IsByte(const WireByte& byte, std::uint8_t value) { return byte.value == value; }

// The wake-up and the CTS wait happen before the host's first byte.
void DecodeWakeUp(const transcript::Transcript& transcript, std::size_t firstByteEvent,
                  WireConnection& connection) {
  // A capture shows CTS as the host's looks do.
  const bool hostSide = transcript.header.side != transcript::Side::Board;
  for (std::size_t index = 0; index < firstByteEvent && index < transcript.events.size(); ++index) {
    const transcript::Event& event = transcript.events[index];
    if (event.kind == EventKind::Rts && event.number == 1 && !connection.wakeUp) {
      connection.wakeUp = event.micros;
    }
    if (!connection.wakeUp) continue;
    if (hostSide && event.kind == EventKind::ModemQuery) {
      connection.ctsLooks += static_cast<std::size_t>(event.times);
      if (event.number == 1) connection.ctsReady = event.EndMicros();
    }
    // The board's side: the first time it drives CTS active after the pulse.
    if (!hostSide && event.kind == EventKind::Cts && event.number == 1 && !connection.ctsReady) {
      connection.ctsReady = event.micros;
    }
  }
}

}  // namespace

unsigned RateAt(const transcript::Transcript& transcript, std::size_t event) {
  unsigned rate = 0;
  for (std::size_t index = 0; index < event && index < transcript.events.size(); ++index) {
    const transcript::Event& candidate = transcript.events[index];
    if (candidate.kind != EventKind::State) continue;
    const std::optional<transcript::LineState> state = transcript::ReadLineState(candidate);
    if (state && state->rate) rate = *state->rate;
  }
  return rate;
}

DecodedConnection DecodeConnection(const transcript::Transcript& transcript, const HostView& view) {
  DecodedConnection decoded;
  const std::size_t firstByteEvent =
      view.host.empty() ? transcript.events.size() : view.host.front().event;
  DecodeWakeUp(transcript, firstByteEvent, decoded.connection);
  decoded.connection.wakeUpCaptured =
      transcript.header.side != transcript::Side::Capture ||
      std::any_of(transcript.events.begin(), transcript.events.end(), [](const auto& event) {
        return event.kind == EventKind::Rts || event.kind == EventKind::ModemQuery;
      });
  if (view.host.empty() || !view.host.front().value) return decoded;

  const std::uint8_t sync = *view.host.front().value;
  decoded.loader = LoaderOfSyncByte(sync);
  if (decoded.loader == WireLoader::Unknown) return decoded;

  std::size_t host = 0;
  std::size_t board = 0;
  while (host + 1 < view.host.size() && IsByte(view.host[host], sync) &&
         IsByte(view.host[host + 1], sync)) {
    const WireByte& second = view.host[host + 1];
    const std::size_t nextEvent =
        host + 2 < view.host.size() ? view.host[host + 2].event : NO_EVENT;
    SyncPair pair;
    pair.micros = view.host[host].micros;
    pair.rate = RateAt(transcript, view.host[host].event);
    // The host looks at one waiting byte after each pair; the board's
    // bytes before the next pair belong to this one.
    while (board < view.board.size() && view.board[board].event < second.event) ++board;
    if (board < view.board.size() && view.board[board].event < nextEvent &&
        view.board[board].value) {
      pair.reply = view.board[board].value;
      pair.answered = pair.reply == sync;
      if (pair.answered) decoded.connection.connected = view.board[board].micros;
      ++board;
    }
    decoded.connection.pairs.push_back(pair);
    host += 2;
    if (pair.answered) break;
  }

  // What the board sent after the answer and before the first command is
  // read away by the host (or, seen from the board, waits to be).
  const std::size_t commandEvent = host < view.host.size() ? view.host[host].event : NO_EVENT;
  while (board < view.board.size() && view.board[board].event < commandEvent) {
    if (view.board[board].value) ++decoded.connection.staleBytes;
    ++board;
  }
  decoded.firstHostByte = host;
  decoded.firstBoardByte = board;
  return decoded;
}

}  // namespace check
