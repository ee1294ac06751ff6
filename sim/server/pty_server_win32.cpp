/*
 * Refuses every call with std::runtime_error before any link or report is touched.
 */
#include <stdexcept>

#include "sim/server/pty_server.h"

namespace sim {

void ServePseudoTerminal(const std::filesystem::path&, bool, ServedConnections&, std::ostream&) {
  throw std::runtime_error("--pty: Windows has no pseudo-terminals to serve a board on");
}

}  // namespace sim
