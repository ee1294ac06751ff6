#pragma once
// How many payload bytes a download of the lane set will send, read ahead
// from the open files, which are then taken back to where they were.

#include <cstdint>
#include <optional>

#include "lanes/lane_set.h"

namespace lanes {

// The data bytes of all data records up to the termination record or the
// end of the lanes, the files read from their current positions and then
// taken back to them. nullopt, the files taken back all the same, when a
// record is malformed or a lane cannot be read (the download then meets the
// same fault and reports it), or when a file cannot be rewound.
std::optional<std::uint64_t> PayloadBytes(LaneSet& lanes);

}  // namespace lanes
