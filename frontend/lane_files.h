#pragma once
// The four lane files of a program: their opening (their names are the
// lanes' own: lanes/lane_file_names.h).

#include <array>
#include <string>

#include "lanes/lane_set.h"

namespace frontend {

// Opens the files for reading as raw bytes, in order, printing
// "Loading File: <name>" after each. When one cannot be opened or is not a
// regular file (a FIFO, a device or a folder, which would hang the run or
// fail it only after the connection), prints "Can't Open File <name>" and
// throws RunFailed (kind lane_files), which ends the run before the port is
// open; the files opened before it stay open until the process ends.
void OpenLaneFiles(const std::array<std::string, 4>& laneFileNames, lanes::LaneSet& lanes);

}  // namespace frontend
