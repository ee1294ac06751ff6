#pragma once
// At which rate the frames of a capture are read, stretch by stretch: the
// loaders send sync pairs (0x7F 0x7F or 0x0F 0x0F) at the rate they try, so
// the rate in force is that of the last clean sync pair on the host's line,
// and before the first one that of the first; from the first pair the board
// answered on, the loader stays at that pair's rate. A capture without any is read
// at the rate whose frames are clean most often (the first rate named on a
// tie). Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check/capture/frame_store.h"

namespace check::capture {

struct RateStretch {
  std::int64_t fromMicros = 0;  // the first of them from 0
  unsigned rate = 0;
  bool operator==(const RateStretch&) const = default;
};

// frames: those of both lines read at every one of rates (at least one), in
// the order they began.
std::vector<RateStretch> FindRateStretches(const FrameStore& frames,
                                           std::span<const unsigned> rates);

// The first sync pair on the host's line that the board answered at the
// pair's rate: a clean frame of the pair's byte on the board's line after
// the pair began and before the host sends again at that rate. A loader
// stays at the rate the board answered to the end of its run, so that from
// the answer on the capture is read at that rate alone. frames: both lines
// read at every one of rates, in the order they began.
struct Answer {
  unsigned rate = 0;
  std::int64_t pairMicros = 0;  // the start of the pair
  std::int64_t micros = 0;      // the end of the board's answer
  bool operator==(const Answer&) const = default;
};
std::optional<Answer> FirstAnsweredPair(const FrameStore& frames, std::span<const unsigned> rates);

// Of the frames (in the order they began), those read at the rate of their
// stretch.
FrameStore FramesAtTheirRates(const FrameStore& frames, std::span<const RateStretch> stretches);

}  // namespace check::capture
