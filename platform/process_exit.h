#pragma once
// The one way to end the process. EndProcess flushes the console and throws
// ProcessExit; only main() catches it and returns its code, so destructors
// still run (lane files are closed) and tests can run every failure path in
// process. No other code catches ProcessExit or uses catch (...).

#include <functional>

namespace platform {

struct ProcessExit {
  int code;  // 0 after the usage text or a complete run, 2 after any failure
};

// Runs the hook of RunAtProcessEnd first, unless it has run already.
[[noreturn]] void EndProcess(int code);

// From now on the end of the process runs hook once, before anything else
// ends: it gets the exit code and returns the one the process ends with. An
// empty hook removes it.
void RunAtProcessEnd(std::function<int(int code)> hook);

// Runs that hook now, if it is set and has not run, and forgets it; returns
// the exit code to end with. For an end that must know the final code before
// EndProcess (the wire transcript records it).
int SettleExitCode(int code);

// Before the port is open: ends the process with exit code 2 when an
// interrupt has been requested (platform/interrupt.h), what was printed
// flushed (an end with exit code 2 and no failure told is an interrupt's).
void EndProcessIfInterrupted();

}  // namespace platform
