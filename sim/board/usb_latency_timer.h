#pragma once
// The receive path of a USB serial adapter between the board's line and the
// host: the adapter collects the bytes it receives from the board and hands
// them to the host in one packet at the next tick of its latency timer
// (every period, counted from the adapter's start), or at once when a packet
// fills (PACKET_BYTES data bytes). Nothing is lost or reordered. Pure: the
// caller passes the current time into every call (times never go back); no
// clock, no I/O.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "sim/board/serial_line.h"

namespace sim {

class UsbLatencyTimer {
 public:
  // The data bytes of one full packet to the host.
  static constexpr std::size_t PACKET_BYTES = 62;

  // The timer ticks at start + k * period, k = 1, 2, ...; period must be
  // positive.
  UsbLatencyTimer(Duration period, Time start);

  // A byte from the board reaches the adapter at now.
  void Receive(std::uint8_t byte, Time now);
  // The oldest byte the host has been handed by now and not taken yet.
  std::optional<std::uint8_t> TakeReleased(Time now);
  // When the bytes the adapter holds reach the host if no packet fills
  // first; nothing when it holds none.
  std::optional<Time> NextRelease() const;
  // Forgets the bytes not yet taken by the host (a purge of the port's
  // input).
  void Drop();

 private:
  void ReleaseDue(Time now);
  void ReleaseHeld();

  Duration period;
  Time start;
  std::deque<std::uint8_t> held;      // in the adapter, waiting for a tick or a full packet
  std::optional<Time> heldUntil;      // the tick that releases them
  std::deque<std::uint8_t> released;  // handed to the host
};

}  // namespace sim
