#pragma once
// The board simulator as a separate process on a free loopback port, for
// end-to-end tests: start it with the options a test needs, hand its URL to
// a loader (COM1=<Url()>), stop it, read its JSON report. POSIX only.
//
//   BoardsimProcess board({"--rate", "38400"});
//   ProgramResult run = RunProgram({..., .environment = {{"COM1", board.Url()}}});
//   nlohmann::json report = board.StopAndReadReports().at(0);
//   EXPECT_EQ(report["flash"]["programName"], "DEMO");
//
// The report is a JSON array with one object per connection, as
// sim/server/report_json.h and sim/server/board_server.h describe it:
// commands with their bytes, checksums and results, the flash and RAM
// sessions, RTS and CTS edges, the final line state, the bytes both ways as
// hex text.
//
// With LOADERS_BOARDSIM naming a Windows boardsim.exe, that one runs, under
// wine (see run_program.h), with the same options and files.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

class BoardsimProcess {
 public:
  // Starts boardsim with these options (beside --port-file and --report, which
  // the fixture gives) and waits up to 5 s (20 s under wine) until it
  // listens. Throws std::runtime_error with boardsim's output when it does
  // not.
  explicit BoardsimProcess(std::vector<std::string> options = {});
  // The native boardsim serving a pseudo-terminal (--pty, with a link in the
  // fixture's folder) instead: Url() is then the link, the device a loader
  // opens, and a loader run with ModemLinesEnvironment(Url())
  // (modem_lines_environment.h) has its modem lines.
  struct OnPseudoTerminal {};
  BoardsimProcess(OnPseudoTerminal, std::vector<std::string> options = {});
  // Stops it if it still runs (SIGTERM, SIGKILL after 5 s).
  ~BoardsimProcess();
  BoardsimProcess(const BoardsimProcess&) = delete;
  BoardsimProcess& operator=(const BoardsimProcess&) = delete;

  // rfc2217://127.0.0.1:PORT, or the pseudo-terminal's link
  const std::string& Url() const { return url; }
  int Port() const { return port; }
  // Its process (under wine: wine's).
  pid_t Pid() const { return child; }

  // The reports of the connections that have ended so far (read again while
  // boardsim is appending one, for up to 2 s).
  nlohmann::json Reports() const;
  // Waits up to the time given until count connections have ended, and
  // returns their reports (fewer if they did not end in time).
  nlohmann::json WaitForReports(
      std::size_t count, std::chrono::milliseconds timeLimit = std::chrono::seconds(5)) const;

  // Ends boardsim with SIGTERM (which first finishes the connection in
  // progress and its report) and waits for it; returns its exit code (-1 if
  // it had to be killed). boardsim.exe gets SIGINT instead, which wine hands
  // it as Ctrl-C: SIGTERM would end wine at once.
  int Stop();
  // Stop(), then the reports of all connections.
  nlohmann::json StopAndReadReports();

  // What boardsim printed so far, standard output and error together.
  std::string Output() const;

 private:
  // Starts the program with these arguments (its path first), its output
  // into the fixture's file.
  void Spawn(std::vector<std::string> arguments, std::vector<std::string> variables);
  // Waits until ready() or the time limit (then stops boardsim); throws
  // std::runtime_error with its output, naming what it did not do, when it
  // ends or the time passes first.
  void WaitUntil(const std::function<bool()>& ready, std::chrono::seconds timeLimit,
                 const char* notReady);

  ScratchDirectory directory;
  bool underWine = false;
  pid_t child = -1;
  int exitCode = -1;
  int port = 0;
  std::string url;
};

// The boardsim program the tests run: LOADERS_BOARDSIM when it is set, else
// the one of this build.
std::filesystem::path BoardsimPath();
