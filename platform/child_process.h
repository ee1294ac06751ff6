#pragma once
// Runs a program to its end and keeps what it printed: argv is passed as it
// is (no shell; the first word is looked up on PATH), standard input is
// empty, and both the time it may take and what it may print are bounded.
// The program and whatever it starts run as a group of their own (a process
// group on POSIX, a job on Windows) that ends with the call: when the time
// is up, when either stream runs over the cap, when the caller is asked to
// stop (platform/interrupt.h), and once the program has exited, whatever it
// left running; a program that has exited ends the wait for its output
// within OUTPUT_AFTER_EXIT even where what it started holds its pipes.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The most of a program's standard error that is kept: its last bytes,
// where a program that says much says what went wrong.
inline constexpr std::size_t KEPT_ERROR_BYTES = 64 * 1024;
// How long the pipes of a program that has exited are still read.
inline constexpr std::chrono::seconds OUTPUT_AFTER_EXIT{2};

struct ChildResult {
  enum class Outcome {
    Exited,         // exitCode holds its exit code
    NotFound,       // no such program on PATH
    TimedOut,       // still running at the time limit: it was ended
    TooMuchOutput,  // printed more than the cap on a stream: it was ended
    Interrupted,    // the caller was asked to stop: it was ended
    CannotStart,    // the system refused to start it (failure says why)
  };
  Outcome outcome = Outcome::CannotStart;
  int exitCode = 0;
  std::string output;  // its standard output, unless it was handed on as it came
  std::string errors;  // the last KEPT_ERROR_BYTES of its standard error
  std::string failure;
};

// Standard output piece by piece as it comes, for a caller that reads it as
// a stream rather than keeping it whole.
using OutputTaker = std::function<void(std::string_view)>;

// More than maxOutputBytes on standard output or on standard error ends the
// program. With takeOutput, standard output goes to it and not into the
// result. Never throws for what the program does.
ChildResult RunChildProcess(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeLimit, std::size_t maxOutputBytes,
                            const OutputTaker& takeOutput = {});

}  // namespace platform
