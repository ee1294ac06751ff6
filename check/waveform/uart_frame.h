#pragma once
// One byte as it crosses a UART line in 8N1: the line idles high, the start
// bit is low, the 8 data bits follow least significant first, the stop bit
// is high. Times are in steps of the waveform file; every bit edge is
// rounded to a step on its own, counted from the frame's start, so that a
// long frame's bits do not drift.

#include <array>
#include <cstddef>
#include <cstdint>

namespace check {

inline constexpr int FRAME_BITS = 10;  // start bit, 8 data bits, stop bit

// The level of bit `position` (0: start bit, 1 to 8: data bits, 9: stop
// bit) of the byte's frame.
inline constexpr bool FrameBitLevel(std::uint8_t byte, int position) {
  if (position == 0) return false;
  if (position == FRAME_BITS - 1) return true;
  return ((byte >> (position - 1)) & 1) != 0;
}

// Where each byte's frame changes the line's level: bit `position` is set
// where that bit's level differs from the one before it. The line is high
// before a frame (idle, or the stop bit of the frame before it) and after
// it, so a frame's changes do not depend on its neighbours.
inline constexpr std::array<std::uint16_t, 256> FRAME_EDGE_POSITIONS = [] {
  std::array<std::uint16_t, 256> positions{};
  for (int byte = 0; byte < 256; ++byte) {
    bool level = true;
    for (int position = 0; position < FRAME_BITS; ++position) {
      const bool bit = FrameBitLevel(static_cast<std::uint8_t>(byte), position);
      if (bit != level) positions[static_cast<std::size_t>(byte)] |= 1U << position;
      level = bit;
    }
  }
  return positions;
}();

// When bit `position` of a frame starting at frameStart begins, at a rate
// (baud, above 0) and steps per second given; position FRAME_BITS is the
// frame's end.
std::int64_t FrameBitStart(std::int64_t frameStart, int position, std::int64_t baud,
                           std::int64_t stepsPerSecond);

// The steps one frame takes (its end less its start).
inline std::int64_t FrameSteps(std::int64_t baud, std::int64_t stepsPerSecond) {
  return FrameBitStart(0, FRAME_BITS, baud, stepsPerSecond);
}

// True when every bit at that rate lasts two steps or more: a viewer that
// samples each step then sees each bit.
inline bool RateDrawable(std::int64_t baud, std::int64_t stepsPerSecond) {
  return baud > 0 && baud <= stepsPerSecond / 2;
}

}  // namespace check
