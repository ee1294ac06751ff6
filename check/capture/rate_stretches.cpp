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

// A clean sync pair on the host's line read at a rate: two sync bytes
// alike, one right after the other (less than a frame between), and the
// host's next frame at that rate (none: nullptr).
struct SyncPair {
  const Frame* first;
  const Frame* next;
};

std::vector<SyncPair> SyncPairsAt(std::span<const Frame> frames, unsigned rate) {
  std::vector<const Frame*> host;
  for (const Frame& frame : frames) {
    if (frame.line == Line::Host && frame.rate == rate) host.push_back(&frame);
  }
  const std::int64_t frameMicros = 10'000'000 / rate;
  std::vector<SyncPair> pairs;
  for (std::size_t i = 0; i + 1 < host.size(); ++i) {
    const Frame& first = *host[i];
    const Frame& second = *host[i + 1];
    if (IsClean(first) && IsClean(second) && IsSyncByte(first.value) &&
        first.value == second.value && second.startMicros - first.endMicros < frameMicros) {
      pairs.push_back({&first, i + 2 < host.size() ? host[i + 2] : nullptr});
      ++i;
    }
  }
  return pairs;
}

}  // namespace

std::vector<RateStretch> FindRateStretches(std::span<const Frame> frames,
                                           std::span<const unsigned> rates) {
  // From the pair the board answered on, the loader stays at its rate:
  // what reads as a pair at another rate after it is its data.
  const std::optional<Answer> answer = FirstAnsweredPair(frames, rates);
  std::vector<RateStretch> pairs;
  for (const unsigned rate : rates) {
    for (const SyncPair& pair : SyncPairsAt(frames, rate)) {
      if (answer && rate != answer->rate && pair.first->startMicros >= answer->pairMicros) break;
      pairs.push_back({pair.first->startMicros, rate});
    }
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

std::optional<Answer> FirstAnsweredPair(std::span<const Frame> frames,
                                        std::span<const unsigned> rates) {
  std::optional<Answer> earliest;
  for (const unsigned rate : rates) {
    for (const SyncPair& pair : SyncPairsAt(frames, rate)) {
      if (earliest && pair.first->startMicros >= earliest->pairMicros) break;
      // The frames that began after the pair's, up to the host's next at its rate.
      auto at = std::upper_bound(
          frames.begin(), frames.end(), pair.first->startMicros,
          [](std::int64_t micros, const Frame& frame) { return micros < frame.startMicros; });
      for (; at != frames.end() && (!pair.next || at->startMicros < pair.next->startMicros); ++at) {
        if (at->line == Line::Board && at->rate == rate && IsClean(*at) &&
            at->value == pair.first->value)
          break;
      }
      if (at == frames.end() || (pair.next && at->startMicros >= pair.next->startMicros)) continue;
      earliest = Answer{rate, pair.first->startMicros, at->endMicros};
      break;
    }
  }
  return earliest;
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
