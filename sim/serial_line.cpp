/*
 * Computes a byte's wire time, 86805 ns at 115200 baud, rounded down.
 */
#include "sim/serial_line.h"

namespace sim {

Duration ByteTime(std::uint32_t rate) {
  if (rate == 0) return Duration::zero();
  constexpr std::int64_t bitsPerByte = 10;
  return Duration{bitsPerByte * 1'000'000'000LL / rate};
}

}  // namespace sim
