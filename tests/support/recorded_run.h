#pragma once
// A loader's run made now against boardsim and recorded from both sides of
// the line, for the tests that read transcripts of real runs. POSIX only.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

// Copies the lane files T.X0 to T.X3 of laneDirectory into scratch, starts
// boardsim with boardOptions, writing its side to scratch/board.trace, runs
// the loader there on T with options and its side in scratch/host.trace
// (C6X_TRACE), and returns the loader's run once boardsim has ended.
ProgramResult RecordBothSides(const ScratchDirectory& scratch,
                              const std::filesystem::path& laneDirectory,
                              const std::filesystem::path& loader,
                              const std::vector<std::string>& options,
                              const std::vector<std::string>& boardOptions);
