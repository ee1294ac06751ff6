/*
 * Queues UART bytes as runs of back-to-back frames and works out their edges only as they are
 * read. Put appends behind the waiting frames and, on an idle line, sets up the front one. Take
 * uses up the bits of frontEdges and calls NextFrame when none is left. A nextStep of NO_EDGE
 * marks the idle line, and both vectors are then empty.
 */
#include "check/waveform/frame_line.h"

#include <algorithm>

namespace check {

namespace {

// How many passed frames may stay in front of the waiting ones before
// their room is given back.
constexpr std::size_t PASSED_FRAMES_KEPT = 4096;

template <typename T>
void DropPassed(std::vector<T>& items, std::size_t& taken) {
  // Waiting for half keeps erasing cheap, since no more items move down than were passed: of
  // 10000, 4096 taken still waits, 5000 taken moves 5000.
  if (taken < PASSED_FRAMES_KEPT || taken * 2 < items.size()) return;
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(taken));
  taken = 0;
}

}  // namespace

std::int64_t FrameLine::Put(std::span<const std::uint8_t> laid, std::int64_t earliest,
                            std::int64_t baud) {
  const std::int64_t start = std::max(earliest, end);
  if (baud != putBaud) {
    putBaud = baud;
    putFrameSteps = FrameSteps(baud, stepsPerSecond);
  }
  DropPassed(runs, runsTaken);
  DropPassed(bytes, bytesTaken);
  const bool idle = nextStep == NO_EDGE;
  const auto frames = static_cast<std::int64_t>(laid.size());
  // An idle line has no run to extend, hence the test before back().
  if (!idle && runs.back().baud == baud && start == end) {
    runs.back().frames += frames;
  } else {
    runs.push_back({start, baud, frames});
  }
  bytes.insert(bytes.end(), laid.begin(), laid.end());
  end = start + frames * putFrameSteps;
  if (idle) {
    frontStart = start;
    UseBitStartsOf(baud);
    BeginFrontFrame();
  }
  return end - putFrameSteps;
}

void FrameLine::NextFrame() {
  // The same rounded length Put counts with, so both agree on every start: 87 steps at 115200 baud
  // and 1000000 steps per second.
  frontStart += bitStarts[FRAME_BITS];
  ++bytesTaken;
  if (--runs[runsTaken].frames == 0) {
    ++runsTaken;
    if (runsTaken == runs.size()) {
      runs.clear();
      bytes.clear();
      runsTaken = bytesTaken = 0;
      nextStep = NO_EDGE;
      return;
    }
    frontStart = runs[runsTaken].start;
    UseBitStartsOf(runs[runsTaken].baud);
  }
  BeginFrontFrame();
}

void FrameLine::BeginFrontFrame() {
  frontEdges = FRAME_EDGE_POSITIONS[bytes[bytesTaken]];
  // Every frame begins with its start bit's fall.
  nextStep = frontStart + bitStarts[static_cast<std::size_t>(std::countr_zero(frontEdges))];
}

void FrameLine::UseBitStartsOf(std::int64_t baud) {
  if (baud == bitStartsBaud) return;
  for (int position = 0; position <= FRAME_BITS; ++position)
    bitStarts[static_cast<std::size_t>(position)] =
        FrameBitStart(0, position, baud, stepsPerSecond);
  bitStartsBaud = baud;
}

}  // namespace check
