#pragma once
// The connection as a transcript shows it: the sync pairs at each rate and
// the stale bytes read away before the first command (the RTS pulse and the
// wait for CTS come from the transcript's facts). The sync byte tells which
// loader ran.

#include <cstddef>
#include <cstdint>

#include "check/wire/wire_byte_stream.h"
#include "check/wire/wire_report.h"

namespace check {

// Both ends' bytes as the host sees the line.
struct HostView {
  WireByteStream& host;   // every byte the host sent
  WireByteStream& board;  // every byte the board sent (host: read), and silences
};

struct DecodedConnection {
  WireConnection connection;
  WireLoader loader = WireLoader::Unknown;
  // Where the commands begin in the host view: the first host byte after
  // the answered pair, and the first board byte after it.
  std::size_t firstHostByte = 0;
  std::size_t firstBoardByte = 0;
};

// The pairs after the wake-up given, which the connection begins with.
// Pairs past MAX_LISTED_SYNC_PAIRS are counted, not kept.
DecodedConnection DecodeConnection(const WireConnection& wakeUp, HostView view);

}  // namespace check
