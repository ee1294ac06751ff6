#include "check/capture/rate_stretches.h"

#include <algorithm>
#include <optional>

#include "board_protocol/board_constants.h"

namespace check::capture {

namespace {

bool IsSyncByte(std::optional<std::uint8_t> value) {
  return value &&
         (*value == board_protocol::SYNC_BYTE_FLASH || *value == board_protocol::SYNC_BYTE_RAM);
}

bool IsClean(const Frame& frame) { return frame.kind == FrameKind::Clean; }

// The times of the clean sync pairs on the host's line read at a rate: two
// sync bytes alike, one right after the other (less than a frame between).
std::vector<std::int64_t> SyncPairsAt(std::span<const Frame> frames, unsigned rate) {
  std::vector<const Frame*> host;
  for (const Frame& frame : frames) {
    if (frame.line == Line::Host && frame.rate == rate) host.push_back(&frame);
  }
  const std::int64_t frameMicros = 10'000'000 / rate;
  std::vector<std::int64_t> pairs;
  for (std::size_t i = 0; i + 1 < host.size(); ++i) {
    const Frame& first = *host[i];
    const Frame& second = *host[i + 1];
    if (IsClean(first) && IsClean(second) && IsSyncByte(first.value) &&
        first.value == second.value && second.startMicros - first.endMicros < frameMicros) {
      pairs.push_back(first.startMicros);
      ++i;
    }
  }
  return pairs;
}

}  // namespace

std::vector<RateStretch> FindRateStretches(std::span<const Frame> frames,
                                           std::span<const unsigned> rates) {
  std::vector<RateStretch> pairs;
  for (const unsigned rate : rates) {
    for (const std::int64_t micros : SyncPairsAt(frames, rate)) pairs.push_back({micros, rate});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const RateStretch& a, const RateStretch& b) {
    return a.fromMicros < b.fromMicros;
  });
  std::vector<RateStretch> stretches;
  for (const RateStretch& pair : pairs) {
    if (stretches.empty())
      stretches.push_back({0, pair.rate});
    else if (pair.rate != stretches.back().rate)
      stretches.push_back(pair);
  }
  if (!stretches.empty()) return stretches;
  unsigned best = rates.front();
  std::ptrdiff_t bestClean = -1;
  for (const unsigned rate : rates) {
    const std::ptrdiff_t clean = std::count_if(
        frames.begin(), frames.end(), [&](const Frame& f) { return f.rate == rate && IsClean(f); });
    if (clean > bestClean) {
      best = rate;
      bestClean = clean;
    }
  }
  return {{0, best}};
}

std::vector<Frame> FramesAtTheirRates(std::vector<Frame> frames,
                                      std::span<const RateStretch> stretches) {
  std::erase_if(frames, [&](const Frame& frame) {
    // The stretch the frame began in.
    const auto after = std::upper_bound(stretches.begin(), stretches.end(), frame.startMicros,
                                        [](std::int64_t micros, const RateStretch& stretch) {
                                          return micros < stretch.fromMicros;
                                        });
    const unsigned rate = after == stretches.begin() ? stretches.front().rate : (after - 1)->rate;
    return frame.rate != rate;
  });
  return frames;
}

}  // namespace check::capture
