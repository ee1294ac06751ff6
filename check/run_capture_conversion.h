#pragma once
// `c6xcheck capture`: turns a logic analyzer's capture into a wire
// transcript. sigrok-cli (run as a program, no shell) reads the capture: its
// UART decoder finds the frames of both TX lines, its VCD output gives the
// modem lines' edges; check/capture/ makes the events of them. Writes the
// transcript and one line saying what it holds.

#include "check/check_command_line.h"

namespace check {

// 0 when the transcript was written; 2, with one line saying why, when
// sigrok-cli is missing or fails, the capture cannot be read, a channel is
// not in it, or the transcript cannot be written.
int RunCaptureConversion(const CaptureCommand& command);

}  // namespace check
