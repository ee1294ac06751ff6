#pragma once
// The exit code with which a piece of code ends the run, for tests of
// failure paths run in process.

#include <functional>
#include <optional>

#include "frontend/failed_run.h"
#include "platform/process_exit.h"

// Runs action as the loading run runs its stages: a RunFailed from it is
// told to events, runs failureStep when due and closes the line with exit
// code 2. The code of the ProcessExit that ends it, or nullopt when action
// returns.
inline std::optional<int> ExitCodeOf(const std::function<void()>& action,
                                     void (*failureStep)() = nullptr,
                                     run::RunEvents& events = run::NoEvents()) {
  try {
    frontend::RunEndingFailuresOnLine(action, failureStep, events);
  } catch (const platform::ProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}
