#pragma once
// Reads one record at a time from the four lane files of a program in
// Extended Tektronix hex, checks that the lanes agree and merges their bytes
// into whole 32-bit words, the .X3 byte first. Prints nothing.

#include "lanes/lane_record.h"
#include "lanes/lane_set.h"

namespace lanes {

// The next record from the files' current positions: a record, the end of
// input (some lane without a further line), or a format error with its
// message.
LaneScan ReadLaneRecord(LaneSet& lanes);

}  // namespace lanes
