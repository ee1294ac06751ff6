// `c6xcheck wire` as a process: its exit codes (0 went well, 1 a fault, 2
// no transcript or a faulty command line), the message that names the
// faulty line, and the JSON document.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

ProgramResult RunWire(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"wire"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunProgram({.program = C6XCHECK_PATH, .arguments = all});
}

std::string Golden(const std::string& name) { return std::string(WIRE_GOLDEN_DIR) + "/" + name; }

TEST(C6xcheckWireRun, ExitCodeSaysWentWellFaultOrNoTranscript) {
  ScratchDirectory scratch;
  const auto notATranscript = scratch.WriteFile(
      "x.trace",
      "c6x-transcript 1 side=host program=p version=v device=d started=s\n0 open \"d\"\nhello\n");

  ProgramResult result = RunWire({Golden("flash-good.trace")});
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("\nNo fault: the exchange went well.\n"), std::string::npos);

  result = RunWire({Golden("ram-silence.trace")});
  EXPECT_EQ(result.exitCode, 1) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("First fault at"), std::string::npos);

  result = RunWire({notATranscript.string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(
      result.standardOutput.rfind("c6xcheck wire: " + notATranscript.string() + " line 3: ", 0), 0u)
      << result.standardOutput;

  result = RunWire({(scratch.Path() / "missing.trace").string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.standardOutput.find("cannot read"), std::string::npos);

  result = RunWire({scratch.Path().string()});  // a folder
  EXPECT_EQ(result.exitCode, 2);

  result = RunWire({});
  EXPECT_EQ(result.exitCode, 2);
}

TEST(C6xcheckWireRun, JsonIsOneDocumentAlsoForAFileThatIsNoTranscript) {
  ProgramResult result = RunWire({Golden("flash-name-exists.trace"), "--json"});
  EXPECT_EQ(result.exitCode, 1);
  const auto json = nlohmann::json::parse(result.standardOutput);
  EXPECT_EQ(json["loader"], "flash");
  EXPECT_EQ(json["fault"]["kind"], "refused");
  EXPECT_EQ(json["fault"]["command"], 0);
  EXPECT_EQ(json["commands"][0]["name"], "T");

  ScratchDirectory scratch;
  const auto empty = scratch.WriteFile("empty.trace", "");
  result = RunWire({empty.string(), "--json"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(nlohmann::json::parse(result.standardOutput).contains("error"));
}

}  // namespace
