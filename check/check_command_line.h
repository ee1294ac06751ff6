#pragma once
// c6xcheck's command line: a subcommand and its arguments.

#include <string>
#include <variant>

#include "check/waveform/time_step.h"

namespace check {

// `c6xcheck lanes <Source> [--json]`
struct LanesCommand {
  std::string source;  // the program's name, as typed
  bool json = false;
};

// `c6xcheck wire <file> [--json]`
struct WireCommand {
  std::string file;  // the transcript
  bool json = false;
};

// `c6xcheck vcd <transcript> <out.vcd> [--timescale 1us|100ns|10ns|1ns]`
struct VcdCommand {
  std::string file;    // the transcript
  std::string output;  // the Value Change Dump written
  TimeStep step = TimeSteps().front();
};

// `c6xcheck capture <file> --host-tx CH --board-tx CH [--rts CH] [--cts CH]
// [--rate 115200|38400] -o <transcript>`
struct CaptureCommand {
  std::string file;  // the capture: a sigrok session (.sr) or a VCD
  std::string hostTx;
  std::string boardTx;
  std::string rts;  // empty: not captured
  std::string cts;
  unsigned rate = 0;   // 0: found from the sync pairs
  std::string output;  // the transcript written
};

// --help: the text to show, exit code 0.
struct CommandLineHelp {
  std::string text;
};

// A command line that cannot be run: its message, exit code 2.
struct CommandLineError {
  std::string message;
};

using CheckCommandLine = std::variant<LanesCommand, WireCommand, VcdCommand, CaptureCommand,
                                      CommandLineHelp, CommandLineError>;

CheckCommandLine ParseCheckCommandLine(int argc, const char* const* argv);

}  // namespace check
