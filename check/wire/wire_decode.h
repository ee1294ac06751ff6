#pragma once
// The decoding of a wire transcript, without a board: the connection, each
// command of the download, the first fault and a summary, read off what
// crossed the line. Prints nothing, reads nothing but its argument.

#include "check/wire/wire_report.h"
#include "transcript/transcript_text.h"

namespace check {

WireReport DecodeWire(const transcript::Transcript& transcript);

}  // namespace check
