#pragma once
// Frames held compactly, some 5 bytes each where a Frame takes 32: each as
// its start's step from the one before, its length, its kind with the
// line and rate it was read on, and its value, in variable-length numbers.
// They are read back in the order they began, those that began together in
// the order they were added, as a stable sort would give them: the frames
// are held in runs whose starts do not go back, and reading merges the runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "check/capture/frame.h"

namespace check::capture {

class FrameStore {
 public:
  void Add(const Frame& frame);
  std::size_t Size() const { return count; }

  // Reads the frames in the order they began, one at a time.
  class Reader {
   public:
    explicit Reader(const FrameStore& from);
    // The next frame; nullopt after the last.
    std::optional<Frame> Next();

   private:
    struct RunAt {
      std::size_t run = 0;     // which, from 0 in the order they were added
      std::size_t offset = 0;  // of the bytes of the frame after this one
      std::size_t end = 0;     // of the run's bytes
      Frame frame;             // the run's frame to go next
    };
    // The heap's order: the earliest start on top, of those alike the first run's.
    static bool GoesAfter(const RunAt& a, const RunAt& b);

    const FrameStore* store;
    std::vector<RunAt> heap;  // the runs not read to their end
  };

 private:
  struct Run {
    std::size_t offset = 0;   // of its first frame's bytes
    std::int64_t before = 0;  // the start its first frame's step is from
  };
  std::uint64_t Tag(const Frame& frame);
  Frame Decode(std::size_t& offset, std::int64_t before) const;

  std::vector<std::uint8_t> bytes;
  std::vector<Run> runs;
  std::vector<std::pair<Line, unsigned>> linesAndRates;  // what a frame's tag names
  std::int64_t lastStart = 0;
  std::size_t count = 0;
};

// All of them, in the order they began.
std::vector<Frame> FramesIn(const FrameStore& store);

}  // namespace check::capture
