#pragma once
// The wire time both checks give, the lane check's estimate of a download
// and the decoder's summary of a recorded one: 10 bits per byte (8N1), no
// turnaround.

#include <cstdint>

namespace check {

inline constexpr std::uint64_t BITS_PER_BYTE = 10;  // start bit, 8 data bits, stop bit

// The seconds that many byte times take at a rate (baud, above 0).
inline double WireSeconds(std::uint64_t byteTimes, unsigned baud) {
  return static_cast<double>(byteTimes * BITS_PER_BYTE) / baud;
}

}  // namespace check
