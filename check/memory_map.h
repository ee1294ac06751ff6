#pragma once
// The memory a program's data records fill, kept as word intervals: sorted
// by address and merged, so that the work and the memory grow with the
// number of records, never with the size of the image.

#include <cstdint>
#include <vector>

#include "check/lane_report.h"

namespace check {

struct MemoryMap {
  std::vector<WordRange> ranges;  // merged, in address order; touching records merge too
  std::vector<WordRange> gaps;    // the words between neighbouring ranges
  std::vector<Overlap> overlaps;  // each record that writes words an earlier-placed one wrote
  std::vector<CheckedRecord> outOfOrder;  // records placed below the record before them in the file
};

// The map of the records (given in file order). Records without data fill
// nothing.
MemoryMap MapRecords(const std::vector<CheckedRecord>& records);

// True when the word lies in one of the ranges (sorted, as MapRecords gives them).
bool IsInsideRanges(const std::vector<WordRange>& ranges, std::uint64_t word);

}  // namespace check
