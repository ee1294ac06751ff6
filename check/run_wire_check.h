#pragma once
// `c6xcheck wire`: reads a transcript, prints its decoding and says which
// exit code it earns. Opens the file for reading only; writes nothing but
// standard output.

#include "check/check_command_line.h"

namespace check {

// The decoding of the transcript, as text or JSON. Returns 0 when the
// exchange went well, 1 when a fault was found, 2 when the file cannot be
// read or is no transcript (the message names the line). The file is read
// a few times over, never held whole: first to the end, to find its facts
// and any line that is no event before a word is printed, then once for
// each end's bytes (for the text first as far as its first data block,
// which tells the mode its head names).
int RunWireCheck(const WireCommand& command);

}  // namespace check
