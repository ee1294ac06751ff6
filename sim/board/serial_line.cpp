/*
 * Computes the wire time of a byte, truncated to whole nanoseconds (115200 baud gives 86805), and
 * reads the steady clock.
 */
#include "sim/board/serial_line.h"

namespace sim {

Duration ByteTime(std::uint32_t rate) {
  if (rate == 0) return Duration::zero();
  constexpr std::int64_t BITS_PER_BYTE = 10;
  return Duration{BITS_PER_BYTE * 1'000'000'000LL / rate};
}

Time SteadyNow() {
  return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace sim
