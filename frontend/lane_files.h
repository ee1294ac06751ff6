#pragma once
// The four lane files of a program: their names and their opening.

#include <array>
#include <string>

#include "lanes/lane_set.h"

// The program name followed by ".X0", ".X1", ".X2" and ".X3".
std::array<std::string, 4> LaneFileNames(const std::string& programName);

// The name under which to open a file the user named in upper case: the name
// itself, or, when no file has that name on a file system that tells the
// case, the one file whose name matches it ignoring case (so DEMO.X0 finds
// demo.x0, as on Windows). Messages keep showing the name as given.
std::string FileNameToOpen(const std::string& name);

// Opens the files for reading as raw bytes, in order, printing
// "Loading File: <name>" after each. When one cannot be opened or is not a
// regular file (a FIFO, a device or a folder, which would hang the run or
// fail it only after the connection), prints "Can't Open File <name>" and
// ends the process with exit code 2; the files opened before it stay open
// until the process ends.
void OpenLaneFiles(const std::array<std::string, 4>& laneFileNames, LaneSet& lanes);
