// c6xcheck as a process: the lane files found as the loaders find them, the
// exit codes, the JSON document, nothing written, and memory that does not
// grow with the lane set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/lane_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"

namespace {

struct CheckRun {
  ScratchDirectory scratch;
  // Under the wine variant, the Windows build's c6xcheck.exe.
  const std::filesystem::path program = scratch.LinkProgram(C6XCHECK_PATH);

  // Writes the lanes as <name>.x0 to .x3 (lower case: found ignoring case).
  void WriteLanes(const std::string& name, const std::array<std::string, 4>& lanes) const {
    for (int lane = 0; lane < 4; ++lane)
      scratch.WriteFile(name + ".x" + std::to_string(lane), lanes[lane]);
  }

  ProgramResult Run(const std::vector<std::string>& arguments) const {
    return RunProgram(
        {.program = program, .arguments = arguments, .workingDirectory = scratch.Path()});
  }

  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
};

const std::vector<ProgramRecord> RECORDS = {{0x1000, {1, 2, 3, 4}}, {0x1004, {5, 6}}};

TEST(C6xcheckRun, ExitCodeSaysCleanWarningsOrFormatError) {
  CheckRun run;
  run.WriteLanes("clean", LaneTexts(RECORDS, 0x1000));
  run.WriteLanes("unstarted", LaneTexts(RECORDS, std::nullopt));
  auto broken = LaneTexts(RECORDS, 0x1000);
  broken[2] = "%1\n";  // a block length of 1
  run.WriteLanes("broken", broken);
  const auto filesBefore = run.Files();

  ProgramResult result = run.Run({"lanes", "clean"});
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("c6xcheck lanes: CLEAN.X0 CLEAN.X1"), std::string::npos);
  EXPECT_NE(result.standardOutput.find("\nResult: clean\n"), std::string::npos);

  result = run.Run({"lanes", "unstarted"});
  EXPECT_EQ(result.exitCode, 1) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("no termination record"), std::string::npos);

  result = run.Run({"lanes", "BROKEN"});
  EXPECT_EQ(result.exitCode, 2) << result.standardOutput;
  EXPECT_NE(
      result.standardOutput.find(
          "  BROKEN.X2 line 1: ERROR: Block Lengths Of .X1 File And .X2 File Must Be The Same\n"),
      std::string::npos)
      << result.standardOutput;

  EXPECT_EQ(run.Files(), filesBefore);
}

TEST(C6xcheckRun, JsonIsOneDocument) {
  CheckRun run;
  run.WriteLanes("demo", LaneTexts(RECORDS, 0x1000));
  const ProgramResult result = run.Run({"lanes", "demo", "--json"});
  EXPECT_EQ(result.exitCode, 0);
  const auto json = nlohmann::json::parse(result.standardOutput);
  EXPECT_EQ(json["records"], 2);
  EXPECT_EQ(json["payload_bytes"], 24);
  EXPECT_EQ(json["bytes_loaded"], 2 * 8 + 24 + 4);
  EXPECT_EQ(json["start_address"], 0x1000);
  EXPECT_EQ(json["ranges"], nlohmann::json::parse(R"([{"start": 4096, "end": 4102}])"));
  EXPECT_EQ(json["estimates"].size(), 6u);
}

TEST(C6xcheckRun, MissingFileAndBadCommandLineEndWithTwo) {
  CheckRun run;
  ProgramResult result = run.Run({"lanes", "nothing"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.standardOutput, "Can't Open File NOTHING.X0\n");

  result = run.Run({"lanes", "nothing", "--json"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(nlohmann::json::parse(result.standardOutput)["errors"],
            nlohmann::json::parse(R"(["Can't Open File NOTHING.X0"])"));

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"lanes"}, {"wires", "demo"}, {"lanes", "demo", "--bad"}}) {
    result = run.Run(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find("Run with --help"), std::string::npos);
  }
}

// The child's peak resident memory so far, from /proc; 0 once it is gone.
std::size_t PeakResidentKib(pid_t child) {
  std::ifstream status("/proc/" + std::to_string(child) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// A sanitizer build holds freed memory back for some 256 MB of allocations
// before reusing it: the child's memory would grow with what it allocated
// in all, not with what it holds. Other builds ignore the variable.
const std::pair<std::string, std::string> SMALL_SANITIZER_QUARANTINE = [] {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::pair<std::string, std::string>(
      "ASAN_OPTIONS",
      (options != nullptr ? std::string(options) + ":" : std::string()) + "quarantine_size_mb=8");
}();

// 80,000 one-word records, every second one on the words of the one
// before (40,000 overlaps): kept whole, their records, findings and JSON
// document took some 2 KB per record with --json (170 MB here); checked
// against a generous bound, the figures themselves are the bench's.
TEST(C6xcheckMemory, StaysBoundedOnAHugeLaneSet) {
  constexpr std::size_t RECORDS = 80000;
  constexpr std::size_t BOUND_KIB = 128 * 1024;
  CheckRun run;
  std::vector<ProgramRecord> records;
  for (std::size_t i = 0; i < RECORDS; ++i)
    records.push_back(
        {static_cast<std::uint32_t>(0x1000 + i / 2), {static_cast<std::uint32_t>(i)}});
  run.WriteLanes("huge", LaneTexts(records, 0x1000));

  for (const bool json : {false, true}) {
    std::vector<std::string> arguments = {"lanes", "huge"};
    if (json) arguments.push_back("--json");
    std::size_t peakKib = 0;
    std::size_t outputBytes = 0;
    const ProgramResult result = RunProgram({.program = run.program,
                                             .arguments = arguments,
                                             .environment = {SMALL_SANITIZER_QUARANTINE},
                                             .workingDirectory = run.scratch.Path(),
                                             .timeLimit = std::chrono::minutes(2),
                                             .onOutput = [&](pid_t child, const std::string& out) {
                                               peakKib = std::max(peakKib, PeakResidentKib(child));
                                               outputBytes = out.size();
                                               return false;
                                             }});
    EXPECT_EQ(result.exitCode, 1) << json;
    EXPECT_GT(outputBytes, RECORDS * 40) << json;
    EXPECT_GT(peakKib, 0u) << json;
    EXPECT_LT(peakKib, BOUND_KIB) << json;
    const std::string verdict =
        json ? "\"warnings_not_listed\": 39900" : "Result: warnings (40000)";
    EXPECT_NE(result.standardOutput.find(verdict), std::string::npos) << json;
  }
}

}  // namespace
