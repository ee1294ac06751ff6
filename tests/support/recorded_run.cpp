/*
 * Prepares a scratch directory, starts the board simulator and then runs the loader against the
 * simulator's URL, so that each side writes its own trace of the same exchange.
 */
#include "tests/support/recorded_run.h"

#include "tests/support/boardsim_process.h"

ProgramResult RecordBothSides(const ScratchDirectory& scratch,
                              const std::filesystem::path& laneDirectory,
                              const std::filesystem::path& loader,
                              const std::vector<std::string>& options,
                              const std::vector<std::string>& boardOptions) {
  for (int lane = 0; lane < 4; ++lane) {
    const std::string name = "T.X" + std::to_string(lane);
    std::filesystem::copy_file(laneDirectory / name, scratch.Path() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<std::string> boardArguments{"--once", "--transcript",
                                          (scratch.Path() / "board.trace").string()};
  boardArguments.insert(boardArguments.end(), boardOptions.begin(), boardOptions.end());
  BoardsimProcess board(boardArguments);
  std::vector<std::string> arguments{"T"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The loader runs through its link in scratch with scratch as its working directory, so the bare
  // argument T refers to the lane files just copied.
  const ProgramResult run =
      RunProgram({.program = scratch.LinkProgram(loader),
                  .arguments = arguments,
                  .environment = {{"COM1", board.Url()},
                                  {"C6X_TRACE", (scratch.Path() / "host.trace").string()}},
                  .workingDirectory = scratch.Path()});
  // The board is stopped only after the loader's run, which needs it to answer; the result is
  // already held in run.
  board.Stop();
  return run;
}
