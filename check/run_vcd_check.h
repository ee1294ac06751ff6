#pragma once
// `c6xcheck vcd`: reads a transcript and writes its line as a Value Change
// Dump, as it goes, into a new file that takes the output's place once the
// drawing ends (platform::FileReplacement, by the rules of every file the
// programs write), never when the output is the transcript itself.

#include "check/check_command_line.h"

namespace check {

// Returns 0 when the file is written whole; 2, with one line saying why,
// when the transcript cannot be read, is no transcript or cannot be drawn
// (the message names the line), or the output cannot be written. The
// transcript is read once; a line anywhere in it that is no event is what
// the run says, whatever else went wrong, and leaves the output as it was,
// as does a failed write. A line that cannot be drawn leaves what was drawn
// up to it in the output's place.
int RunVcdCheck(const VcdCommand& command);

}  // namespace check
