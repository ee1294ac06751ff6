#pragma once
// The far end of the simulated line as the RFC 2217 session and the server
// see it: the host's line settings, RTS and bytes go in; the board's bytes,
// CTS and a hang-up come out. The caller passes the current time into every
// call (times never go back) and may sleep until NextEvent() in between.
// Implemented by the board model (board_model.h), by the replay of a
// recorded run (replay_board.h) and by the transcript recorder that sits in
// front of either (board_transcript_recorder.h).

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/board/connection_report.h"
#include "sim/board/serial_line.h"

namespace sim {

class Board {
 public:
  virtual ~Board() = default;

  // The host port's format (rate and framing).
  virtual void SetHostFormat(const LineFormat& format, Time now) = 0;
  // The host's hardware flow control (RTS/CTS handshake) on or off.
  virtual void SetHandshake(bool on, Time now) = 0;
  // The level of the host's RTS line.
  virtual void SetRts(bool active, Time now) = 0;
  // The host puts one byte on the wire.
  virtual void SendToBoard(std::uint8_t byte, Time now) = 0;
  // The host port's output queue has room for another byte: false while it
  // is full (bytes still on their way at the wire's pace); the caller holds
  // the host's bytes back meanwhile.
  virtual bool TakesHostByte(Time now) = 0;

  // The next byte of the board that has completely arrived at the host.
  virtual std::optional<std::uint8_t> TakeArrived(Time now) = 0;
  // Forgets every board byte that has arrived and not been taken.
  virtual void DropArrived(Time now) = 0;

  virtual bool Cts(Time now) = 0;
  // CTS levels in the order they were taken since the last call (every edge,
  // however short the pulse).
  virtual std::vector<bool> TakeCtsChanges() = 0;
  // The board has dropped the line.
  virtual bool Disconnected() const = 0;

  // When something happens next on its own; nothing when only the host can
  // move the board on.
  virtual std::optional<Time> NextEvent() const = 0;

  // Ends the connection and returns its report.
  virtual const ConnectionReport& Finish(Time now) = 0;
};

}  // namespace sim
