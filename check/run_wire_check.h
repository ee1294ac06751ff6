#pragma once
// `c6xcheck wire`: reads a transcript, prints its decoding and says which
// exit code it earns. Opens the file for reading only; writes nothing but
// standard output.

#include <cstddef>

#include "check/check_command_line.h"

namespace check {

// The largest transcript read; a larger file is refused as unreadable.
inline constexpr std::size_t MAX_TRANSCRIPT_BYTES = std::size_t{512} << 20;

// The decoding of the transcript, as text or JSON. Returns 0 when the
// exchange went well, 1 when a fault was found, 2 when the file cannot be
// read or is no transcript (the message names the line).
int RunWireCheck(const WireCommand& command);

}  // namespace check
