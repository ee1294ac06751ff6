#pragma once
// The exit code with which a piece of code ends the process (through
// ProcessExit), for tests of failure paths run in process.

#include <functional>

#include "platform/process_exit.h"

// The code of the ProcessExit that action throws; -1 if it returns.
inline int ExitCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProcessExit& exit) {
    return exit.code;
  }
  return -1;
}
