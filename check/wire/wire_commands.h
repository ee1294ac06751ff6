#pragma once
// The commands of a download read off the bytes both ends sent, following
// the host's own rules: every byte sent byte by byte waits for its echo, a
// command's body is followed by the board's checksum and, in the flash
// protocol, a result. A fault ends its command where the host would stop
// reading; the flash loader's start command that follows a fault is read
// as its failure path.

#include <cstddef>
#include <functional>
#include <optional>

#include "check/wire/wire_connection.h"
#include "check/wire/wire_report.h"

namespace check {

// Takes each command as it is read, with the first fault on the wire when
// it lies in this command (nullptr else); false stops the reading there.
using CommandTaker = std::function<bool(const ProtocolCommand&, const WireFault* faultHere)>;

// What is kept of the commands: none of them whole but the last one and the
// one the first fault on the wire lies in.
struct DecodedCommands {
  std::size_t count = 0;
  std::optional<ProtocolCommand> last;
  std::optional<ProtocolCommand> faultCommand;
  std::optional<WireFault> fault;  // the first fault on the wire, without its console lines
  // The bytes end in the middle of a command (the transcript was cut short,
  // or the line failed or was dropped there).
  bool endsInCommand = false;
};

DecodedCommands DecodeCommands(WireLoader loader, HostView view, std::size_t firstHostByte,
                               std::size_t firstBoardByte, const CommandTaker& take);

}  // namespace check
