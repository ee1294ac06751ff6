#pragma once
// Runs a program to its end and keeps what it printed: argv is passed as it
// is (no shell; the first word is looked up on PATH), standard input is
// empty, and both the time it may take and what it may print are bounded.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct ChildResult {
  enum class Outcome {
    Exited,         // exitCode holds its exit code
    NotFound,       // no such program on PATH
    TimedOut,       // still running at the time limit: it was ended
    TooMuchOutput,  // printed more than the cap: it was ended
    CannotStart,    // the system refused to start it (failure says why)
  };
  Outcome outcome = Outcome::CannotStart;
  int exitCode = 0;
  std::string output;  // its standard output
  std::string errors;  // its standard error, up to the same cap
  std::string failure;
};

// A time limit that passes ends the program; so does more than
// maxOutputBytes on its standard output (its standard error keeps the first
// maxOutputBytes and is read on). Never throws for what the program does.
ChildResult RunChildProcess(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeLimit, std::size_t maxOutputBytes);

}  // namespace platform
