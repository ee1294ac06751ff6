// c6xcheck: checks a program's files for the board without a board, and
// explains the wire transcript of a run.

#include <iostream>

#include "check/check_command_line.h"
#include "check/run_lanes_check.h"
#include "check/run_wire_check.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  const check::CheckCommandLine command = check::ParseCheckCommandLine(argc, argv);
  if (const auto* help = std::get_if<check::CommandLineHelp>(&command)) {
    std::cout << help->text;
    return 0;
  }
  if (const auto* error = std::get_if<check::CommandLineError>(&command)) {
    std::cerr << "c6xcheck: " << error->message << "\nRun with --help for more information.\n";
    return 2;
  }
  const int code = std::holds_alternative<check::WireCommand>(command)
                       ? check::RunWireCheck(std::get<check::WireCommand>(command))
                       : check::RunLanesCheck(std::get<check::LanesCommand>(command));
  FlushConsole();
  return code;
}
