#pragma once
// One UART line's frames waiting to be written: bytes laid out in time, read
// back as the line's edges in time order. A frame starts where it is put or,
// when the line is still busy then, where the previous frame ends: two
// frames on one line never overlap. Only the bytes themselves and one start
// per run of back-to-back frames are kept, so that a line that runs far
// behind its transcript (bytes recorded faster than the wire carries them,
// which all go back to back) costs about a byte per waiting byte. The next
// edge is known ahead, so that reading edges costs a few instructions each:
// a drawing has tens of millions of them.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "check/waveform/uart_frame.h"

namespace check {

struct Edge {
  std::int64_t step = 0;  // when the line changes
  bool level = false;     // to what
};

class FrameLine {
 public:
  // The step NextStep gives when no edge waits: after every other.
  static constexpr std::int64_t NO_EDGE = std::numeric_limits<std::int64_t>::max();

  explicit FrameLine(std::int64_t stepsPerSecond) : stepsPerSecond(stepsPerSecond) {}

  // Lays the bytes' frames back to back at a rate (baud, drawable), the
  // first at `earliest` or at the end of the frame before it, whichever is
  // later; returns where the last one starts (there must be one).
  std::int64_t Put(std::span<const std::uint8_t> laid, std::int64_t earliest, std::int64_t baud);

  // The end of the last frame laid (0 before the first).
  std::int64_t End() const { return end; }

  // The step of the next edge not yet taken; NO_EDGE when every frame laid
  // has been.
  std::int64_t NextStep() const { return nextStep; }
  // The level the line changes to at NextStep (there must be an edge).
  bool NextLevel() const { return !level; }
  // Passes the edge at NextStep (there must be one).
  void Take() {
    level = !level;
    frontEdges &= frontEdges - 1;
    if (frontEdges != 0)
      nextStep = frontStart + bitStarts[static_cast<std::size_t>(std::countr_zero(frontEdges))];
    else
      NextFrame();
  }

 private:
  // Frames back to back at one rate.
  struct Run {
    std::int64_t start = 0;
    std::int64_t baud = 0;
    std::int64_t frames = 0;
  };

  // Moves on to the frame after the front one, whose edges are all taken.
  void NextFrame();
  // Makes the front frame's first edge the next one.
  void BeginFrontFrame();
  // Where each bit of a frame at the front run's rate begins, from the
  // frame's start: worked out once per rate, as a drawing has millions of
  // frames.
  void UseBitStartsOf(std::int64_t baud);

  std::int64_t stepsPerSecond;
  std::int64_t bitStartsBaud = 0;  // the rate of bitStarts, 0 for none yet
  std::array<std::int64_t, FRAME_BITS + 1> bitStarts{};
  std::int64_t putBaud = 0;        // the rate of the last frame laid, 0 for none yet
  std::int64_t putFrameSteps = 0;  // the steps of a frame at putBaud
  std::int64_t end = 0;
  // The frames waiting, from runs[runsTaken] and bytes[bytesTaken] on: the
  // ones before are passed, and their room is given back once the line has
  // caught up or they are the larger part.
  std::vector<Run> runs;
  std::vector<std::uint8_t> bytes;  // of every run, in order
  std::size_t runsTaken = 0;
  std::size_t bytesTaken = 0;
  // The front frame: its start and the positions of its edges not yet taken.
  std::int64_t frontStart = 0;
  unsigned frontEdges = 0;
  std::int64_t nextStep = NO_EDGE;
  bool level = true;  // the line idles high
};

}  // namespace check
