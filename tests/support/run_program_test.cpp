// The child-process runner the process-level tests rely on.

#include "tests/support/run_program.h"

#include <gtest/gtest.h>

namespace {

// Overwrites program and arguments, so a test passes only the other fields of the launch.
ProgramResult Shell(const std::string& script, ProgramLaunch launch = {}) {
  launch.program = "/bin/sh";
  launch.arguments = {"-c", script};
  return RunProgram(launch);
}

TEST(RunProgram, PassesInputEnvironmentAndDirectoryAndCapturesBothStreams) {
  ScratchDirectory scratch;
  // cat returns only once its input ends, so the rest of the script also shows that the runner
  // closes the pipe after the last byte.
  const ProgramResult result = Shell("cat; echo \"$ADDED\"; pwd; echo oops >&2; exit 3",
                                     {.standardInput = "typed\n",
                                      .environment = {{"ADDED", "value"}},
                                      .workingDirectory = scratch.Path()});
  EXPECT_EQ(result.standardOutput, "typed\nvalue\n" + scratch.Path().string() + "\n");
  EXPECT_EQ(result.standardError, "oops\n");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.timedOut);
}

TEST(RunProgram, KillsAChildThatOutlivesItsTimeLimit) {
  // exec puts sleep in the shell's place, so the kill reaches the very process that holds the
  // output pipe and leaves no sleep behind.
  const ProgramResult result =
      Shell("echo started; exec sleep 30", {.timeLimit = std::chrono::milliseconds(300)});
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.standardOutput, "started\n");
}

TEST(RunProgram, GivesTheProgramTheNameItWasStartedAs) {
  // With -c and no operand after the script, the shell takes $0 from its argv[0].
  const ProgramResult result = RunProgram(
      {.program = "/bin/sh", .startedAs = "custom-name", .arguments = {"-c", "echo \"$0\""}});
  EXPECT_EQ(result.standardOutput, "custom-name\n");
}

}  // namespace
