#pragma once
// `c6xcheck lanes`: finds and reads the lane files, prints the report and
// says which exit code it earns. Opens the files for reading only; writes
// nothing but standard output.

#include "check/check_command_line.h"

namespace check {

// The report of <Source>.X0 to .X3, named as the loaders name them (upper
// case, or the one file matching it ignoring case), as text or JSON. A file
// that cannot be opened is reported as the loaders report it ("Can't Open
// File <name>"). Returns 0 when clean, 1 with warnings only, 2 with an error.
int RunLanesCheck(const LanesCommand& command);

}  // namespace check
