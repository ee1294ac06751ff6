#pragma once
// The one way to end the process. EndProcess flushes the console and throws
// ProcessExit; only main() catches it and returns its code, so destructors
// still run (lane files are closed) and tests can run every failure path in
// process. No other code catches ProcessExit or uses catch (...).

namespace platform {

struct ProcessExit {
  int code;  // 0 after the usage text or a complete run, 2 after any failure
};

[[noreturn]] void EndProcess(int code);

// Before the port is open: ends the process with exit code 2 when an
// interrupt has been requested (platform/interrupt.h), what was printed
// flushed.
void EndProcessIfInterrupted();

}  // namespace platform
