/*
 * Turns a program's records into merged word ranges, the gaps between them, the overlaps, and the
 * records that start below the one before them. The last are found in the order given; the rest
 * come from a sweep over pointers to the non-empty records, sorted by address. IsInsideRanges
 * searches the sorted ranges that result.
 */
#include "check/memory_map.h"

#include <algorithm>

namespace check {

namespace {

std::uint64_t EndOf(const CheckedRecord& record) {
  // Adds in 64 bits, so an end past 0xFFFFFFFF does not wrap.
  return std::uint64_t{record.wordAddress} + record.words;
}

}  // namespace

MemoryMap MapRecords(const std::vector<CheckedRecord>& records) {
  MemoryMap map;
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].wordAddress < records[i - 1].wordAddress) map.outOfOrder.push_back(records[i]);
  }

  std::vector<const CheckedRecord*> placed;
  placed.reserve(records.size());
  for (const CheckedRecord& record : records) {
    if (record.words > 0) placed.push_back(&record);
  }
  // The number breaks ties, as std::sort keeps no order among equal addresses.
  std::sort(placed.begin(), placed.end(), [](const CheckedRecord* a, const CheckedRecord* b) {
    return a->wordAddress != b->wordAddress ? a->wordAddress < b->wordAddress
                                            : a->number < b->number;
  });

  // One sweep in address order: the record that reaches furthest so far is
  // the one a later record can overlap.
  const CheckedRecord* furthest = nullptr;
  for (const CheckedRecord* record : placed) {
    const std::uint64_t start = record->wordAddress;
    const std::uint64_t end = EndOf(*record);
    // Only a start beyond the end opens a new range: after 0 to 8, a record at 8 joins it, one at
    // 10 leaves the gap 8 to 10.
    if (furthest == nullptr || start > map.ranges.back().end) {
      if (furthest != nullptr) map.gaps.push_back({map.ranges.back().end, start});
      map.ranges.push_back({start, end});
      furthest = record;
      continue;
    }
    if (start < map.ranges.back().end) {
      // With 0 to 10 furthest, a record 8 to 12 overlaps it in 8 to 10.
      map.overlaps.push_back({*furthest, *record, {start, std::min(end, EndOf(*furthest))}});
    }
    if (end > map.ranges.back().end) {
      map.ranges.back().end = end;
      furthest = record;
    }
  }
  return map;
}

bool IsInsideRanges(const std::vector<WordRange>& ranges, std::uint64_t word) {
  // The range before the first one starting after the word is the only candidate; its end is
  // exclusive.
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), word,
                       [](std::uint64_t w, const WordRange& r) { return w < r.start; });
  return after != ranges.begin() && word < std::prev(after)->end;
}

}  // namespace check
