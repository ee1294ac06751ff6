/*
 * Wraps the four files as line sources, .X0 first, for ScanLaneRecord to read.
 */
#include "lanes/lane_reader.h"

#include "lanes/lane_record_scan.h"

namespace lanes {

LaneScan ReadLaneRecord(LaneSet& lanes) {
  FileLaneLines x0(lanes.files[0]), x1(lanes.files[1]), x2(lanes.files[2]), x3(lanes.files[3]);
  return ScanLaneRecord({&x0, &x1, &x2, &x3});
}

}  // namespace lanes
