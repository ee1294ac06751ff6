#include "sim/server/pty_session.h"

#include "sim/server/modem_channel_protocol.h"

namespace sim {

namespace {

// The board's bytes are taken from it while fewer than this many wait for
// the pseudo-terminal; with the handshake on, RTS drops above ROOM_LIMIT,
// as a UART's whose receive buffer fills.
constexpr std::size_t OUTGOING_LIMIT = 4096;
constexpr std::size_t ROOM_LIMIT = 3072;
// The most of the host's bytes read at once: the rest wait in the
// pseudo-terminal until the board takes them.
constexpr std::size_t HOST_BYTES_AT_ONCE = 256;

LineFormat FormatOf(const PtyHostSettings& settings) {
  return LineFormat{settings.rate, 8, false, settings.stopBits};
}

}  // namespace

PtySession::PtySession(Board& board, const PtyHostSettings& settings, Time now)
    : board(board), settings(settings) {
  board.SetHostFormat(FormatOf(settings), now);
  board.SetHandshake(settings.handshake, now);
  UpdateRts(now);
}

void PtySession::SetHostSettings(const PtyHostSettings& changed, Time now) {
  if (changed == settings) return;
  const PtyHostSettings before = settings;
  settings = changed;
  if (FormatOf(before) != FormatOf(changed)) board.SetHostFormat(FormatOf(changed), now);
  if (before.handshake != changed.handshake) {
    board.SetHandshake(changed.handshake, now);
    UpdateRts(now);
  }
}

std::uint8_t PtySession::ModemRequest(std::uint8_t kind, std::uint8_t lines, Time now) {
  const std::uint8_t outputs = lines & (MODEM_LINE_RTS | MODEM_LINE_DTR);
  switch (kind) {
    case MODEM_REQUEST_SET: hostLines = outputs; break;
    case MODEM_REQUEST_RAISE: hostLines |= outputs; break;
    case MODEM_REQUEST_DROP: hostLines &= static_cast<std::uint8_t>(~outputs); break;
    default: break;  // a look only
  }
  // The board hears of every change asked of RTS, even one that leaves its
  // level: a replay hangs up at it where the recorded host's call failed.
  if (kind != MODEM_REQUEST_GET && (outputs & MODEM_LINE_RTS) != 0) {
    boardRts = RtsLevel();
    board.SetRts(boardRts, now);
  }
  Poll(now);
  return static_cast<std::uint8_t>(hostLines | (board.Cts(now) ? MODEM_LINE_CTS : 0));
}

std::size_t PtySession::HostBytesWanted(Time now) {
  return held.empty() && BoardTakesHostByte(now) ? HOST_BYTES_AT_ONCE : 0;
}

void PtySession::Receive(std::span<const std::uint8_t> bytes, Time now) {
  held.insert(held.end(), bytes.begin(), bytes.end());
  Poll(now);
}

void PtySession::Poll(Time now) {
  std::size_t sent = 0;
  while (sent < held.size() && BoardTakesHostByte(now)) {
    board.SendToBoard(held[sent++], now);
    // The board's answer goes out before whatever the host sent next.
    MoveBoardOutput(now);
  }
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(sent));
  MoveBoardOutput(now);
}

bool PtySession::BoardTakesHostByte(Time now) {
  return (!settings.handshake || board.Cts(now)) && board.TakesHostByte(now);
}

void PtySession::MoveBoardOutput(Time now) {
  while (outgoing.size() < OUTGOING_LIMIT) {
    const std::optional<std::uint8_t> byte = board.TakeArrived(now);
    if (!byte) break;
    outgoing.push_back(*byte);
  }
  // The host looks at CTS's level when it asks; the edges are the report's.
  (void)board.TakeCtsChanges();
  UpdateRts(now);
}

bool PtySession::RtsLevel() const {
  return settings.handshake ? outgoing.size() < ROOM_LIMIT : (hostLines & MODEM_LINE_RTS) != 0;
}

void PtySession::UpdateRts(Time now) {
  if (RtsLevel() == boardRts) return;
  boardRts = RtsLevel();
  board.SetRts(boardRts, now);
}

}  // namespace sim
