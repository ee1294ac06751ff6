#pragma once
// One connection of boardsim's pseudo-terminal, as a pure state machine in
// front of the board: the host's line settings as the pseudo-terminal keeps
// them, its modem-line requests (modem_channel_protocol.h) and its bytes go
// in; the board's bytes for the host come out. The server (pty_server.h)
// moves them; the time is passed in.
//
// A pseudo-terminal does none of a UART's flow control, so the session does
// what the host's UART would: with the handshake on, the host's bytes wait
// (in the pseudo-terminal, as in a UART's output queue) while CTS is
// inactive, and RTS is the port driver's own, active while the board's bytes
// for the host have room; the host's RTS setting applies again once the
// handshake is off.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/board/board.h"

namespace sim {

// The host port's settings that a pseudo-terminal keeps: its rate, stop bits
// and handshake. It always runs 8 data bits without parity.
struct PtyHostSettings {
  std::uint32_t rate = 0;
  std::uint8_t stopBits = 1;
  bool handshake = false;

  bool operator==(const PtyHostSettings&) const = default;
};

class PtySession {
 public:
  // board must outlive the session.
  PtySession(Board& board, const PtyHostSettings& settings, Time now);

  // The host's settings as the pseudo-terminal holds them now: the board
  // hears of what changed.
  void SetHostSettings(const PtyHostSettings& settings, Time now);
  // A request of the modem channel; returns its answer.
  std::uint8_t ModemRequest(std::uint8_t kind, std::uint8_t lines, Time now);

  // How many of the host's bytes the session takes now: none while CTS holds
  // them back, the board's input is full or bytes taken before still wait.
  std::size_t HostBytesWanted(Time now);
  // The host's bytes, in order (at most HostBytesWanted()): the board gets
  // them as it takes them.
  void Receive(std::span<const std::uint8_t> bytes, Time now);
  // Lets time pass: the host's bytes taken reach the board as it takes them,
  // the board's bytes become bytes for the host.
  void Poll(Time now);
  // When Poll has something to do next on its own.
  std::optional<Time> NextEvent() const { return board.NextEvent(); }

  // Bytes for the host; the caller erases what the pseudo-terminal took.
  std::vector<std::uint8_t>& Outgoing() { return outgoing; }

 private:
  bool BoardTakesHostByte(Time now);
  void MoveBoardOutput(Time now);
  bool RtsLevel() const;
  void UpdateRts(Time now);

  Board& board;
  PtyHostSettings settings;
  std::uint8_t hostLines = 0;      // RTS and DTR as the host set them
  bool boardRts = false;           // as the board was last told
  std::vector<std::uint8_t> held;  // the host's bytes read, not yet taken by the board
  std::vector<std::uint8_t> outgoing;
};

}  // namespace sim
