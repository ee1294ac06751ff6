#pragma once
// sigrok-cli for the tests that need it: found on PATH, or the test is
// skipped saying so; in CI (which installs it) a missing one is a failure.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/run_program.h"

inline std::optional<std::string> SigrokCliOnPath() {
  const ProgramResult found =
      RunProgram({.program = "/bin/sh", .arguments = {"-c", "command -v sigrok-cli"}});
  if (found.exitCode != 0 || found.standardOutput.empty()) return std::nullopt;
  return found.standardOutput.substr(0, found.standardOutput.find('\n'));
}

// In a fixture's SetUp: sigrok-cli's path into path; without it the test is
// skipped (in CI it fails), and its body does not run.
inline void RequireSigrokCli(std::string& path) {
  const std::optional<std::string> found = SigrokCliOnPath();
  if (found) {
    path = *found;
    return;
  }
  if (std::getenv("CI") != nullptr) FAIL() << "sigrok-cli is missing in CI";
  GTEST_SKIP() << "sigrok-cli (Debian package sigrok-cli) is not installed; CI installs it and "
                  "runs this test";
}
