#pragma once
// boardsim on a pseudo-terminal (--pty LINK): the board of each connection
// behind a pseudo-terminal whose far end LINK names, and the modem lines
// that a pseudo-terminal lacks on the side channel LINK.modem
// (modem_channel_protocol.h).
//
// A connection begins when a loader first shows itself (a byte, a request
// on the side channel, or opening and closing the far end) and ends when
// every loader has closed the far end, or the board drops the line (then
// boardsim closes its end: the loader finds its line hung up, as an
// unplugged adapter's). Each connection gets a fresh pseudo-terminal, LINK
// pointed at it before the last one's report is written. The line settings
// are read from the far end as the loader set them, at every turn of the
// loop and before each request on the side channel is answered; what the
// loader wrote before a request reaches the board before the request.
// POSIX only: on Windows it refuses with a message.

#include <filesystem>
#include <ostream>

#include "sim/server/served_connections.h"

namespace sim {

// Serves until interrupted (or after one connection when once is set),
// printing the link and a line break on out once it can be opened; removes
// the link and the side channel's socket at the end. Throws
// std::runtime_error when the pseudo-terminal, its link, the socket or the
// report cannot be made.
void ServePseudoTerminal(const std::filesystem::path& link, bool once,
                         ServedConnections& connections, std::ostream& out);

}  // namespace sim
