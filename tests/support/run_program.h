#pragma once
// Runs a built program as a child process and captures what a user would
// see: its standard output (byte for byte), its error stream and its exit
// code. POSIX only; used by the process-level and end-to-end tests. Unless
// a launch sets XDG_CONFIG_HOME, the child's names a folder that cannot
// exist, so that no run touches the settings of the user running the tests.
//
// Windows programs (a file name ending in ".exe") run under wine. The
// environment variable LOADERS_WINE_BUILD names the Windows cross build: its
// start_as.exe starts a program under the name a test chooses, its
// wine-prefix/ is the wine prefix unless WINEPREFIX is set, and LinkProgram
// links its program of the same name instead of the native one, so that the
// same process tests check the Windows programs (scripts/wine-test). wine64
// is LOADERS_WINE when set, else Debian's /usr/lib/wine/wine64.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"

// A signal sent to the child that long after its start.
struct TimedSignal {
  std::chrono::milliseconds after;
  int number;
};

struct ProgramLaunch {
  std::filesystem::path program{};  // the file to run
  // Its argv[0]; empty: the program path. A Windows program started without
  // it is started by its path in Windows form without the ".exe", as typed
  // at a Windows prompt (Z:\tmp\dir\praxwen): its settings file then lies
  // beside it under the same name as on POSIX (praxwen.SET).
  std::string startedAs{};
  std::vector<std::string> arguments{};
  std::string standardInput{};              // written to the child, then its stdin is closed
  std::chrono::milliseconds inputDelay{0};  // how long after the start the input is written
  std::vector<std::pair<std::string, std::string>> environment{};  // set on top of ours
  std::filesystem::path workingDirectory{};                        // empty: ours
  std::chrono::milliseconds timeLimit{10000};                      // then the child is killed
  // Called after each piece of standard output with the child's process id
  // and all of its output so far: a test may signal the child here.
  // Returning true closes the read end of the child's standard output, as a
  // reader that goes away does (| head -1); nothing more is read from it.
  std::function<bool(pid_t child, const std::string& outputSoFar)> onOutput{};
  std::vector<TimedSignal> signals{};  // in the order of their times
  // A standard stream (0, 1 or 2) the child starts with closed; -1: none.
  // Its output or input is then neither collected nor fed.
  int closedStream = -1;
};

struct ProgramResult {
  // A Windows program's C runtime writes each "\n" as "\r\n"; when every
  // line break of a stream came out that way the pairs are turned back into
  // "\n", else the stream is left exactly as it came.
  std::string standardOutput;
  std::string standardError;
  int exitCode = -1;      // the child's exit status; -1 when it did not exit
  bool timedOut = false;  // killed when the time limit passed
  int signal = 0;         // the signal that ended it, 0 if it exited
  // The most memory it held resident at once (ru_maxrss), in KiB: the
  // loader's own, or this process's forked before the exec if that was more.
  long peakResidentKib = 0;
};

// Starts the program, feeds its input, collects its output until it ends or
// the time limit passes (then kills it and waits for it).
ProgramResult RunProgram(const ProgramLaunch& launch);

// True for a Windows program, which RunProgram runs under wine.
bool IsWindowsProgram(const std::filesystem::path& program);

// The Windows form of an absolute POSIX path, as wine's drive Z: shows it.
std::string WindowsPath(const std::filesystem::path& path);

// wine64 and the variables that a Windows program under wine needs beside
// ours: WINEPREFIX (the cross build's prefix) and WINEDEBUG=-all, each
// unless it is set already, as NAME=VALUE.
std::string WineProgram();
std::vector<std::string> WineVariables();
// The prefix those programs run in: WINEPREFIX, else the cross build's.
std::filesystem::path WinePrefix();
