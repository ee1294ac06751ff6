#pragma once
// At which rate the frames of a capture are read, stretch by stretch: the
// loaders send sync pairs (0x7F 0x7F or 0x0F 0x0F) at the rate they try, so
// the rate in force is that of the last clean sync pair on the host's line,
// and before the first one that of the first. A capture without any is read
// at the rate whose frames are clean most often (the first rate named on a
// tie). Pure.

#include <cstdint>
#include <span>
#include <vector>

#include "check/capture/uart_frames.h"

namespace check::capture {

struct RateStretch {
  std::int64_t fromMicros = 0;  // the first of them from 0
  unsigned rate = 0;
  bool operator==(const RateStretch&) const = default;
};

// frames: those of both lines read at every one of rates (at least one).
std::vector<RateStretch> FindRateStretches(std::span<const Frame> frames,
                                           std::span<const unsigned> rates);

// Of the frames (in the order they began), those read at the rate of their
// stretch.
std::vector<Frame> FramesAtTheirRates(std::vector<Frame> frames,
                                      std::span<const RateStretch> stretches);

}  // namespace check::capture
