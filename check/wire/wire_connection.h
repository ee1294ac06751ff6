#pragma once
// The connection as a transcript shows it: the RTS pulse, the wait for CTS,
// the sync pairs at each rate and the stale bytes read away before the first
// command. The sync byte tells which loader ran.

#include <cstddef>
#include <cstdint>

#include "check/wire/wire_host_view.h"
#include "check/wire/wire_report.h"

namespace check {

struct DecodedConnection {
  WireConnection connection;
  WireLoader loader = WireLoader::Unknown;
  // Where the commands begin in the host view: the first host byte after
  // the answered pair, and the first board byte after it.
  std::size_t firstHostByte = 0;
  std::size_t firstBoardByte = 0;
};

DecodedConnection DecodeConnection(const transcript::Transcript& transcript, const HostView& view);

// The line's rate in force at an event: the last rate set before it, 0 if none.
unsigned RateAt(const transcript::Transcript& transcript, std::size_t event);

}  // namespace check
