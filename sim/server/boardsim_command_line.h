#pragma once
// boardsim's command line:
//   boardsim [--listen HOST:PORT] [--port-file F] [--rate 115200|38400]
//            [--report F] [--once] [--transcript F] [--replay F]
//            [board and fault options]
//   boardsim --pty LINK [the same, but for --listen, --port-file,
//            --latency-us and the --quirk options]
// (boardsim --help lists them all).

#include <string>
#include <variant>
#include <vector>

#include "sim/server/board_server.h"

namespace sim {

struct BoardsimSettings {
  ServerOptions server;
  std::vector<std::string> storedPrograms;  // in the flash file system from the start
};

// What the command line asks for: a run, a text to print and exit 0 with
// (--help), or an error message (exit code 2).
struct CommandLineText {
  std::string text;
};
struct CommandLineError {
  std::string message;
};
using CommandLineOutcome = std::variant<BoardsimSettings, CommandLineText, CommandLineError>;

CommandLineOutcome ParseBoardsimCommandLine(int argc, const char* const* argv);

}  // namespace sim
