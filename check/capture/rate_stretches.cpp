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
// start of the host's next frame at that rate (none: nullopt).
struct SyncPair {
  Frame first;
  std::optional<std::int64_t> nextMicros;
};

std::vector<SyncPair> SyncPairsAt(const FrameStore& frames, unsigned rate) {
  const std::int64_t frameMicros = 10'000'000 / rate;
  std::vector<SyncPair> pairs;
  std::optional<Frame> before;  // the host's frame before at the rate, not in a pair
  bool nextOfLastPair = false;  // the last pair waits for the host's next frame
  FrameStore::Reader reader(frames);
  while (const std::optional<Frame> frame = reader.Next()) {
    if (frame->line != Line::Host || frame->rate != rate) continue;
    if (nextOfLastPair) pairs.back().nextMicros = frame->startMicros;
    nextOfLastPair = false;
    if (before && IsClean(*before) && IsClean(*frame) && IsSyncByte(before->value) &&
        before->value == frame->value && frame->startMicros - before->endMicros < frameMicros) {
      pairs.push_back({*before, std::nullopt});
      nextOfLastPair = true;
      before.reset();
    } else {
      before = frame;
    }
  }
  return pairs;
}

// The first of the pairs that the board answered at the rate: a clean frame
// of the pair's byte on the board's line after the pair began and before
// the host's next frame at the rate.
std::optional<Answer> FirstAnsweredPairAt(const FrameStore& frames, unsigned rate) {
  const std::vector<SyncPair> pairs = SyncPairsAt(frames, rate);
  std::size_t at = 0;  // the pair whose answer is looked for
  FrameStore::Reader reader(frames);
  while (const std::optional<Frame> frame = reader.Next()) {
    while (at < pairs.size() && pairs[at].nextMicros && frame->startMicros >= *pairs[at].nextMicros)
      ++at;
    if (at == pairs.size()) break;
    const Frame& first = pairs[at].first;
    if (frame->startMicros > first.startMicros && frame->line == Line::Board &&
        frame->rate == rate && IsClean(*frame) && frame->value == first.value)
      return Answer{rate, first.startMicros, frame->endMicros};
  }
  return std::nullopt;
}

}  // namespace

std::vector<RateStretch> FindRateStretches(const FrameStore& frames,
                                           std::span<const unsigned> rates) {
  // From the pair the board answered on, the loader stays at its rate:
  // what reads as a pair at another rate after it is its data.
  const std::optional<Answer> answer = FirstAnsweredPair(frames, rates);
  std::vector<RateStretch> pairs;
  for (const unsigned rate : rates) {
    for (const SyncPair& pair : SyncPairsAt(frames, rate)) {
      if (answer && rate != answer->rate && pair.first.startMicros >= answer->pairMicros) break;
      pairs.push_back({pair.first.startMicros, rate});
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
  std::vector<std::size_t> clean(rates.size());
  FrameStore::Reader reader(frames);
  while (const std::optional<Frame> frame = reader.Next()) {
    const auto rate = std::find(rates.begin(), rates.end(), frame->rate);
    if (rate != rates.end() && IsClean(*frame)) ++clean[rate - rates.begin()];
  }
  // The first named of those most often clean.
  return {{0, rates[std::max_element(clean.begin(), clean.end()) - clean.begin()]}};
}

std::optional<Answer> FirstAnsweredPair(const FrameStore& frames, std::span<const unsigned> rates) {
  std::optional<Answer> earliest;
  for (const unsigned rate : rates) {
    const std::optional<Answer> answer = FirstAnsweredPairAt(frames, rate);
    if (answer && (!earliest || answer->pairMicros < earliest->pairMicros)) earliest = answer;
  }
  return earliest;
}

FrameStore FramesAtTheirRates(const FrameStore& frames, std::span<const RateStretch> stretches) {
  FrameStore atTheirRates;
  FrameStore::Reader reader(frames);
  while (const std::optional<Frame> frame = reader.Next()) {
    // The stretch the frame began in.
    const auto after = std::upper_bound(stretches.begin(), stretches.end(), frame->startMicros,
                                        [](std::int64_t micros, const RateStretch& stretch) {
                                          return micros < stretch.fromMicros;
                                        });
    const unsigned rate = after == stretches.begin() ? stretches.front().rate : (after - 1)->rate;
    if (frame->rate == rate) atTheirRates.Add(*frame);
  }
  return atTheirRates;
}

}  // namespace check::capture
