#pragma once
// The serial wire between host and board as the model sees it: time, the
// host's line format, what a byte costs on the wire, and what becomes of a
// byte sent with a format the receiver does not run at.

#include <chrono>
#include <cstdint>

namespace sim {

// A point in time on a clock the caller chooses (monotonic, any origin).
// Every call into the model passes the current time; the model never reads
// a clock itself.
using Time = std::chrono::nanoseconds;
using Duration = std::chrono::nanoseconds;

// The steady clock as a Time: the clock of the server and of tests that run
// the model in process.
Time SteadyNow();

// The host port's framing. The board runs 8 data bits, no parity, one stop
// bit, at its own rate.
struct LineFormat {
  std::uint32_t rate = 0;  // bits per second
  std::uint8_t dataBits = 8;
  bool parity = false;
  std::uint8_t stopBits = 1;

  bool operator==(const LineFormat&) const = default;
};

constexpr LineFormat BoardFormat(std::uint32_t rate) { return LineFormat{rate, 8, false, 1}; }

// Wire time of one byte: 10 bits (start, 8 data, stop) at the rate. Zero
// for a rate of 0.
Duration ByteTime(std::uint32_t rate);

// A byte that crosses a format mismatch (the sender's rate or framing is not
// the receiver's) arrives as 0x80 | (value >> 1): its bits smeared one place
// with the top bit set, as a receiver that samples at the wrong bit time
// would see it. The result is deterministic, never a command byte of either
// loader and never a sync byte (0x7F, 0x0F), so no rate but the board's own
// can ever answer a sync pair.
constexpr std::uint8_t GarbleByte(std::uint8_t value) {
  return static_cast<std::uint8_t>(0x80 | (value >> 1));
}

}  // namespace sim
