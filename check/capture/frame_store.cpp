/*
 * Packs frames into one byte vector and reads them back merged by start time. Adding opens a new
 * run whenever a start goes back, so within a run the steps are never negative. The reader keeps
 * one decoded frame per run in a heap, hands out the earliest and decodes that run's next. The
 * bytes carry no field markers, so Add and Decode must keep the same field order. A reader points
 * into the store and fixes the run ends when made, so the store must outlive it and take no frames
 * meanwhile.
 */
#include "check/capture/frame_store.h"

#include <algorithm>
#include <tuple>

namespace check::capture {

namespace {

// Two bits hold the three kinds; a fifth kind would spill into HAS_VALUE.
constexpr unsigned KIND_BITS = 2;
constexpr std::uint64_t KIND_MASK = (1U << KIND_BITS) - 1;
constexpr std::uint64_t HAS_VALUE = 1U << KIND_BITS;
constexpr unsigned TAG_BITS = KIND_BITS + 1;

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02.
void AppendNumber(std::vector<std::uint8_t>& bytes, std::uint64_t number) {
  while (number >= 0x80) {
    bytes.push_back(static_cast<std::uint8_t>(number | 0x80));
    number >>= 7;
  }
  bytes.push_back(static_cast<std::uint8_t>(number));
}

std::uint64_t ReadNumber(const std::vector<std::uint8_t>& bytes, std::size_t& offset) {
  std::uint64_t number = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t byte = bytes[offset++];
    number |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return number;
  }
}

// A length that may be below 0 (the text read may say so) as a number
// that is small either way; the steps wrap, so that any two times fit.
std::uint64_t ZigZag(std::int64_t from, std::int64_t to) {
  const auto step =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from));
  // The sign moves to the lowest bit: a step of 3 gives 6, one of -3 gives 5.
  return (static_cast<std::uint64_t>(step) << 1) ^ static_cast<std::uint64_t>(step >> 63);
}

std::int64_t UnZigZag(std::int64_t from, std::uint64_t number) {
  // The second term is 0 or all ones, so 5 gives 2 with every bit flipped, which is -3.
  const std::uint64_t step = (number >> 1) ^ (~(number & 1) + 1);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + step);
}

}  // namespace

// Stored tags hold indexes into linesAndRates, so its entries may only be appended. Index 1 with a
// value and a framing error gives 8 + 4 + 1 = 13.
std::uint64_t FrameStore::Tag(const Frame& frame) {
  const std::pair<Line, unsigned> lineAndRate{frame.line, frame.rate};
  auto named = std::find(linesAndRates.begin(), linesAndRates.end(), lineAndRate);
  if (named == linesAndRates.end()) named = linesAndRates.insert(named, lineAndRate);
  const auto index = static_cast<std::uint64_t>(named - linesAndRates.begin());
  return (index << TAG_BITS) | (frame.value ? HAS_VALUE : 0) |
         static_cast<std::uint64_t>(frame.kind);
}

void FrameStore::Add(const Frame& frame) {
  // An equal start stays in the run with step 0, which keeps the order of adding.
  const bool newRun = count == 0 || frame.startMicros < lastStart;
  if (newRun) runs.push_back({bytes.size(), frame.startMicros});
  AppendNumber(bytes, newRun ? 0
                             : static_cast<std::uint64_t>(frame.startMicros) -
                                   static_cast<std::uint64_t>(lastStart));
  AppendNumber(bytes, ZigZag(frame.startMicros, frame.endMicros));
  AppendNumber(bytes, Tag(frame));
  if (frame.value) bytes.push_back(*frame.value);
  lastStart = frame.startMicros;
  ++count;
}

Frame FrameStore::Decode(std::size_t& offset, std::int64_t before) const {
  Frame frame;
  frame.startMicros =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(before) + ReadNumber(bytes, offset));
  frame.endMicros = UnZigZag(frame.startMicros, ReadNumber(bytes, offset));
  const std::uint64_t tag = ReadNumber(bytes, offset);
  std::tie(frame.line, frame.rate) = linesAndRates[tag >> TAG_BITS];
  frame.kind = static_cast<FrameKind>(tag & KIND_MASK);
  if ((tag & HAS_VALUE) != 0) frame.value = bytes[offset++];
  return frame;
}

FrameStore::Reader::Reader(const FrameStore& from) : store(&from) {
  for (std::size_t run = 0; run < from.runs.size(); ++run) {
    RunAt at{run,
             from.runs[run].offset,
             run + 1 < from.runs.size() ? from.runs[run + 1].offset : from.bytes.size(),
             {}};
    // No run is empty, as Add opens one only to put a frame in it.
    at.frame = from.Decode(at.offset, from.runs[run].before);
    heap.push_back(at);
  }
  std::make_heap(heap.begin(), heap.end(), GoesAfter);
}

// The standard heap keeps its greatest on top, so the later start counts as less.
bool FrameStore::Reader::GoesAfter(const RunAt& a, const RunAt& b) {
  return a.frame.startMicros != b.frame.startMicros ? a.frame.startMicros > b.frame.startMicros
                                                    : a.run > b.run;
}

std::optional<Frame> FrameStore::Reader::Next() {
  if (heap.empty()) return std::nullopt;
  std::pop_heap(heap.begin(), heap.end(), GoesAfter);
  RunAt& first = heap.back();
  // Copied before the slot is refilled, since its start is the base of the next step.
  const Frame frame = first.frame;
  if (first.offset == first.end) {
    heap.pop_back();
  } else {
    first.frame = store->Decode(first.offset, frame.startMicros);
    std::push_heap(heap.begin(), heap.end(), GoesAfter);
  }
  return frame;
}

std::vector<Frame> FramesIn(const FrameStore& store) {
  std::vector<Frame> frames;
  frames.reserve(store.Size());
  FrameStore::Reader reader(store);
  while (const std::optional<Frame> frame = reader.Next()) frames.push_back(*frame);
  return frames;
}

}  // namespace check::capture
