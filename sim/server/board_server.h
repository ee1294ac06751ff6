#pragma once
// The simulator's RFC 2217 server: listens on one TCP address, serves one
// connection at a time with a fresh board model (the flash file system is
// the same for all), and after each connection appends its report to the
// report file, when there is one. A client that comes while another is
// served is told so in one line of text, "boardsim: board busy: serving
// another connection", and closed, within about 100 ms. Ends on SIGTERM,
// SIGINT, SIGQUIT or SIGHUP, on Windows on Ctrl-C or Ctrl-Break (finishing
// the connection and its report, within 50 ms), or after the first
// connection when told to.
// Told so, it writes each connection's transcript, or serves the replay of
// a recorded run in place of the board model (connection_board.h).

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "sim/board/board_config.h"
#include "sim/board/flash_file_system.h"
#include "sim/server/rfc2217_session.h"

namespace sim {

struct ServerOptions {
  std::string host = "127.0.0.1";                 // loopback unless told otherwise
  std::string port = "0";                         // 0: any free port
  std::optional<std::filesystem::path> portFile;  // the port number, written once listening
  // Serves a pseudo-terminal instead of a TCP port: this link names its far
  // end, the device a loader opens (pty_server.h).
  std::optional<std::filesystem::path> ptyLink;
  // A JSON array with one object per connection (see report_json.h), plus
  // "connection" (its number from 1) and "flashFileSystem" (the stored
  // programs after it); "[]" until the first connection has ended. Without
  // it no connection's bytes are kept (BoardConfig::recordBytes).
  std::optional<std::filesystem::path> reportFile;

  // Each connection's line from the board's side as a wire transcript:
  // this file for the first, FILE.2, FILE.3, ... for the next ones.
  std::optional<std::filesystem::path> transcriptFile;
  // Every connection meets the board of this recorded run instead of the
  // board model (replay_board.h).
  std::optional<std::filesystem::path> replayFile;

  bool once = false;
  BoardConfig board;
  ServerQuirks quirks;
  // The board's bytes reach the client through a USB serial adapter with
  // this latency timer (usb_latency_timer.h); none without it.
  std::optional<Duration> usbLatencyTimer;
};

// The line that refuses an output file (--transcript, --report,
// --port-file) that is the recording to replay, the same file under any
// name or link; nullopt when none of them is. Told before the server
// listens, it keeps a run from writing over what it plays.
std::optional<std::string> OutputOverReplay(const ServerOptions& options);

// Runs the server; prints "rfc2217://HOST:PORT" (with a pseudo-terminal:
// its link) and a line break on out once it listens. Returns the process's
// exit code: 0 after a clean end, 1 when it cannot listen (or make the
// pseudo-terminal), the recording to replay cannot be read or a system call
// fails (with a message on err).
int RunBoardServer(const ServerOptions& options, FlashFileSystem& flash, std::ostream& out,
                   std::ostream& err);

}  // namespace sim
