#pragma once
// What boardsim keeps across the connections it serves, whatever line
// carries them (RFC 2217 or a pseudo-terminal): the board's configuration,
// the flash file system, the recording it replays, the report file and the
// count of connections. Each connection's board is made here and its report
// appended here once it ends.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "sim/board/board_config.h"
#include "sim/board/flash_file_system.h"
#include "sim/server/board_server.h"
#include "sim/server/connection_board.h"
#include "sim/server/report_file.h"

namespace sim {

class ServedConnections {
 public:
  // Reads the recording to replay, when there is one (throws
  // std::runtime_error when it cannot).
  ServedConnections(const ServerOptions& options, FlashFileSystem& flash, std::ostream& err);

  // Creates the report file, when there is one: "[]" until a connection has
  // ended. Throws std::runtime_error when it cannot be written.
  void OpenReport();

  // The setup of the next connection's board; device names the line it is
  // served on (for the transcript's header). Valid while this lives.
  ConnectionSetup Next(std::string device);

  // Ends the connection and appends its report, with droppedForBoard (the
  // host's bytes dropped on their way to the board).
  void End(ConnectionBoard& board, std::uint64_t droppedForBoard);

 private:
  const ServerOptions& options;
  BoardConfig boardConfig;
  FlashFileSystem& flash;
  std::ostream& err;
  std::optional<Recording> replay;
  std::optional<ReportFile> reportFile;
  int connections = 0;
};

}  // namespace sim
