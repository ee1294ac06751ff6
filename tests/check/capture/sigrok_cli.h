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

// In a test body: the path of sigrok-cli, or the test ends here.
#define REQUIRE_SIGROK_CLI(sigrok)                                                             \
  const std::optional<std::string> sigrok = SigrokCliOnPath();                                 \
  if (!sigrok) {                                                                               \
    if (std::getenv("CI") != nullptr) FAIL() << "sigrok-cli is missing in CI";                 \
    GTEST_SKIP() << "sigrok-cli (Debian package sigrok-cli) is not installed; CI installs it " \
                    "and runs this test";                                                      \
  }
