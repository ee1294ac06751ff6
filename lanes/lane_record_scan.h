#pragma once
// The heart of the record reader, free of console output and process exits:
// takes one line from each of the four lanes, checks that they agree and
// merges their data, or says why the record cannot be read.

#include <array>

#include "lanes/lane_lines.h"
#include "lanes/lane_record.h"

namespace lanes {

// Takes the next line of each lane in the order .X0 to .X3 (stopping at the
// first lane that has none) and reads the record they carry. The checks run
// field by field over all four lanes, so with several faults the first field
// in the line decides the message, and within a field the lower lane.
LaneScan ScanLaneRecord(const std::array<LaneLines*, LANE_COUNT>& lanes);

}  // namespace lanes
