// boardsim: the simulated board served over RFC 2217, for trying the loaders
// without hardware and for their end-to-end tests.

#include <iostream>
#include <optional>
#include <string>

#include "platform/standard_streams.h"
#include "sim/server/board_server.h"
#include "sim/server/boardsim_command_line.h"

// Settles everything that can be refused from the command line before any serving starts, and
// tells the cases apart by exit code: 2 for a refusal, 0 for help or version text, otherwise the 0
// or 1 that the server run returns.
int main(int argc, char** argv) {
  if (!platform::OpenClosedStandardStreams()) return 2;
  const sim::CommandLineOutcome outcome = sim::ParseBoardsimCommandLine(argc, argv);
  if (const auto* text = std::get_if<sim::CommandLineText>(&outcome)) {
    std::cout << text->text;
    return 0;
  }
  if (const auto* error = std::get_if<sim::CommandLineError>(&outcome)) {
    std::cerr << "boardsim: " << error->message << "\nRun with --help for more information.\n";
    return 2;
  }
  const auto& settings = std::get<sim::BoardsimSettings>(outcome);
  if (const std::optional<std::string> refusal = sim::OutputOverReplay(settings.server)) {
    std::cerr << "boardsim: " << *refusal << "\n";
    return 2;
  }
  sim::FlashFileSystem flash(settings.server.board.flashCapacityBytes);
  // Explicitly named programs come first, as the counted ones are appended after parsing:
  // --stored-programs 2 with --stored-program A stores A, PROGRAM1, PROGRAM2.
  for (const std::string& name : settings.storedPrograms) {
    sim::StoredProgram program;
    program.name = name;
    flash.Store(program);
  }
  return sim::RunBoardServer(settings.server, flash, std::cout, std::cerr);
}
