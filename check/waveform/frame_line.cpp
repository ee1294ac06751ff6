#include "check/waveform/frame_line.h"

#include <algorithm>

#include "check/waveform/uart_frame.h"

namespace check {

std::int64_t FrameLine::Put(std::uint8_t byte, std::int64_t earliest, std::int64_t baud) {
  const std::int64_t start = std::max(earliest, end);
  if (!runs.empty() && runs.back().baud == baud && start == end) {
    ++runs.back().frames;
  } else {
    runs.push_back({start, baud, 1});
    if (runs.size() == 1) frontStart = start;
  }
  bytes.push_back(byte);
  end = start + FrameSteps(baud, stepsPerSecond);
  return start;
}

const std::array<std::int64_t, FRAME_BITS + 1>& FrameLine::BitStarts(std::int64_t baud) {
  if (baud != bitStartsBaud) {
    for (int position = 0; position <= FRAME_BITS; ++position)
      bitStarts[static_cast<std::size_t>(position)] =
          FrameBitStart(0, position, baud, stepsPerSecond);
    bitStartsBaud = baud;
  }
  return bitStarts;
}

std::optional<Edge> FrameLine::Next() {
  while (!runs.empty()) {
    const Run& run = runs.front();
    const auto& starts = BitStarts(run.baud);
    // The frame starts high (idle or the stop bit before it), so its start
    // bit is always an edge and this ends within a frame.
    for (; frontBit < FRAME_BITS; ++frontBit) {
      const bool bit = FrameBitLevel(bytes.front(), frontBit);
      if (bit != level)
        return Edge{frontStart + starts[static_cast<std::size_t>(frontBit)], bit};
    }
    frontStart += starts[FRAME_BITS];
    frontBit = 0;
    bytes.pop_front();
    if (--runs.front().frames == 0) {
      runs.pop_front();
      if (!runs.empty()) frontStart = runs.front().start;
    }
  }
  return std::nullopt;
}

void FrameLine::Take() {
  level = !level;
  ++frontBit;
}

}  // namespace check
