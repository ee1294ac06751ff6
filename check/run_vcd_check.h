#pragma once
// `c6xcheck vcd`: reads a transcript and writes its line as a Value Change
// Dump, as it goes. The output is opened as every file the programs write
// is (platform/file_system.h), and never when it is the transcript itself.

#include "check/check_command_line.h"

namespace check {

// Returns 0 when the file is written whole; 2, with one line saying why,
// when the transcript cannot be read, is no transcript or cannot be drawn
// (the message names the line), or the output cannot be written. The
// transcript is read through once before the output is opened, so that a
// file that is no transcript leaves the output as it was; the drawing reads
// it again, and neither reading holds it.
int RunVcdCheck(const VcdCommand& command);

}  // namespace check
