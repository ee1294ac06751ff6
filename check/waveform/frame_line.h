#pragma once
// One UART line's frames waiting to be written: bytes laid out in time, read
// back as the line's edges in time order. A frame starts where it is put or,
// when the line is still busy then, where the previous frame ends: two
// frames on one line never overlap. Only the bytes themselves and one start
// per run of back-to-back frames are kept, so that a line that runs far
// behind its transcript (bytes recorded faster than the wire carries them,
// which all go back to back) costs about a byte per waiting byte.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "check/waveform/uart_frame.h"

namespace check {

struct Edge {
  std::int64_t step = 0;  // when the line changes
  bool level = false;     // to what
};

class FrameLine {
 public:
  explicit FrameLine(std::int64_t stepsPerSecond) : stepsPerSecond(stepsPerSecond) {}

  // Lays the byte's frame at a rate (baud, drawable) at `earliest` or at the
  // end of the frame before it, whichever is later; returns where it starts.
  std::int64_t Put(std::uint8_t byte, std::int64_t earliest, std::int64_t baud);

  // The end of the last frame laid (0 before the first).
  std::int64_t End() const { return end; }

  // The next edge not yet taken; nullopt when every frame laid has been.
  std::optional<Edge> Next();
  // Passes the edge that Next gave (there must be one).
  void Take();

 private:
  // Frames back to back at one rate.
  struct Run {
    std::int64_t start = 0;
    std::int64_t baud = 0;
    std::int64_t frames = 0;
  };

  // Where each bit of a frame at the rate begins, from the frame's start:
  // worked out once per rate, as a drawing has millions of frames.
  const std::array<std::int64_t, FRAME_BITS + 1>& BitStarts(std::int64_t baud);

  std::int64_t stepsPerSecond;
  std::int64_t bitStartsBaud = 0;  // the rate of bitStarts, 0 for none yet
  std::array<std::int64_t, FRAME_BITS + 1> bitStarts{};
  std::int64_t end = 0;
  std::deque<Run> runs;
  std::deque<std::uint8_t> bytes;  // of every run, in order
  // Where the front frame is read: its start and the next bit to look at.
  std::int64_t frontStart = 0;
  int frontBit = 0;
  bool level = true;  // the line idles high
};

}  // namespace check
