// voskram.exe and boardsim.exe under wine, given every path they take
// spelt as scripts shared with Linux runners spell them: with "/", with
// "\", with both mixed, rooted without a drive, and with a drive and "/".
// Windows takes them all alike. Each path names a file in the folder
// OUT/SUB: the lane files (the name OUT/SUB/DEMO), the settings file, the
// result file and the wire transcript of the loader; the port file, the
// report and the transcripts of boardsim. Two loads: the first makes the
// files, the second replaces them (the port file is there before boardsim
// starts), so that both the rename of a new file and the replacement of an
// old one in the same folder run. c6xcheck.exe then draws the loader's
// transcript twice into OUT/SUB/loader.vcd: a VCD written as a stream into a
// new file that takes the name, once new and once over the one before.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/lane_texts.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

enum class Root { CurrentFolder, CurrentDrive, DriveZ };

struct Spelling {
  const char* name;
  Root root;
  const char* separators;  // after OUT, after SUB
};

const Spelling SPELLINGS[] = {
    {"Slashes", Root::CurrentFolder, "//"},
    {"Backslashes", Root::CurrentFolder, "\\\\"},
    {"BackslashThenSlash", Root::CurrentFolder, "\\/"},
    {"SlashThenBackslash", Root::CurrentFolder, "/\\"},
    {"RootedWithoutDrive", Root::CurrentDrive, "//"},
    {"DriveAndSlashes", Root::DriveZ, "//"},
};

// The file OUT/SUB/name of the scratch folder as the spelling writes it.
std::string Spelt(const Spelling& spelling, const fs::path& scratch, const std::string& name) {
  std::string root;
  if (spelling.root == Root::CurrentDrive) root = scratch.string() + "/";
  if (spelling.root == Root::DriveZ) root = "Z:" + scratch.string() + "/";
  return root + "OUT" + spelling.separators[0] + "SUB" + spelling.separators[1] + name;
}

// One record of two words at 0x1000, started there.
const std::array<std::string, 4> PROGRAM = LaneTexts({{0x1000, {0x44332211, 0x88776655}}}, 0x1000);

const std::string SETTINGS_BEFORE = "PORT=COM2\r\nBAUD=38400\r\nMODE=s\r\n";

fs::path WindowsProgram(const char* name) {
  return fs::path(std::getenv("LOADERS_WINE_BUILD")) / name;
}

void PrintTo(const Spelling& spelling, std::ostream* out) { *out << spelling.name; }

class PathSeparatorsUnderWine : public ::testing::TestWithParam<Spelling> {};

TEST_P(PathSeparatorsUnderWine, NameTheSameFilesAsBackslashes) {
  const Spelling& spelling = GetParam();
  const ScratchDirectory scratch;
  fs::create_directories(scratch.Path() / "OUT" / "SUB");
  for (std::size_t lane = 0; lane < PROGRAM.size(); ++lane)
    scratch.WriteFile("OUT/SUB/DEMO.X" + std::to_string(lane), PROGRAM[lane]);
  scratch.WriteFile("OUT/SUB/loader.SET", SETTINGS_BEFORE);
  scratch.WriteFile("OUT/SUB/port", "none yet\n");
  const auto spelt = [&](const std::string& name) { return Spelt(spelling, scratch.Path(), name); };

  // Once boardsim listens: two loads, then Ctrl-C, which wine hands it for SIGINT.
  std::vector<ProgramResult> loads;
  const auto loadTwiceThenStop = [&](pid_t child, const std::string& output) {
    if (!loads.empty() || output.find('\n') == std::string::npos) return false;
    const std::string url = output.substr(0, output.find_first_of("\r\n"));
    for (int load = 0; load < 2; ++load) {
      loads.push_back(RunProgram(
          {.program = WindowsProgram("voskram.exe"),
           .arguments = {spelt("DEMO"), "-C1", "-Mf", "--no-key",
                         "--settings=" + spelt("loader.SET"), "--result=" + spelt("result.json")},
           .environment = {{"COM1", url}, {"C6X_TRACE", spelt("loader.trace")}},
           .workingDirectory = scratch.Path(),
           .timeLimit = std::chrono::seconds(30)}));
    }
    ::kill(child, SIGINT);
    return false;
  };
  const ProgramResult board =
      RunProgram({.program = WindowsProgram("boardsim.exe"),
                  .arguments = {"--port-file", spelt("port"), "--report", spelt("report.json"),
                                "--transcript", spelt("board.trace")},
                  .workingDirectory = scratch.Path(),
                  .timeLimit = std::chrono::seconds(90),
                  .onOutput = loadTwiceThenStop});

  EXPECT_EQ(board.exitCode, 0) << board.standardOutput << board.standardError;
  EXPECT_EQ(board.standardError, "");
  ASSERT_EQ(loads.size(), 2u) << board.standardOutput;
  for (const ProgramResult& load : loads) {
    EXPECT_EQ(load.exitCode, 0) << load.standardOutput;
    EXPECT_EQ(load.standardOutput.find("Not Saved"), std::string::npos) << load.standardOutput;
    EXPECT_EQ(load.standardOutput.find("No Result File"), std::string::npos) << load.standardOutput;
    EXPECT_EQ(load.standardOutput.find("No Wire Transcript"), std::string::npos)
        << load.standardOutput;
  }
  EXPECT_EQ(scratch.ReadFile("OUT/SUB/loader.SET"), "PORT=COM1\r\nBAUD=115200\r\nMODE=f\r\n");
  const nlohmann::json result = nlohmann::json::parse(scratch.ReadFile("OUT/SUB/result.json"));
  EXPECT_EQ(result["outcome"], "loaded");
  EXPECT_EQ(result["bytes_loaded"], 8);
  EXPECT_NE(scratch.ReadFile("OUT/SUB/loader.trace"), "");
  EXPECT_NE(scratch.ReadFile("OUT/SUB/board.trace"), "");
  EXPECT_NE(scratch.ReadFile("OUT/SUB/board.trace.2"), "");
  const std::string port = scratch.ReadFile("OUT/SUB/port");  // the number and "\n"
  EXPECT_NE(board.standardOutput.find(":" + port), std::string::npos) << port;
  EXPECT_EQ(nlohmann::json::parse(scratch.ReadFile("OUT/SUB/report.json")).size(), 2u);
  // c6xcheck takes a path that begins with "/" as a path, never as an option.
  for (int drawing = 0; drawing < 2; ++drawing) {
    const ProgramResult drawn =
        RunProgram({.program = WindowsProgram("c6xcheck.exe"),
                    .arguments = {"vcd", Spelt(spelling, scratch.Path(), "loader.trace"),
                                  Spelt(spelling, scratch.Path(), "loader.vcd")},
                    .workingDirectory = scratch.Path(),
                    .timeLimit = std::chrono::seconds(30)});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.standardOutput << drawn.standardError;
    EXPECT_EQ(drawn.standardOutput, "");
  }
  EXPECT_TRUE(scratch.ReadFile("OUT/SUB/loader.vcd").starts_with("$date "));
  // Nothing made on the way is left beside them, nor anywhere else.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.Path()))
    names.push_back(fs::relative(entry.path(), scratch.Path()).generic_string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "OUT", "OUT/SUB", "OUT/SUB/DEMO.X0", "OUT/SUB/DEMO.X1", "OUT/SUB/DEMO.X2",
                       "OUT/SUB/DEMO.X3", "OUT/SUB/board.trace", "OUT/SUB/board.trace.2",
                       "OUT/SUB/loader.SET", "OUT/SUB/loader.trace", "OUT/SUB/loader.vcd",
                       "OUT/SUB/port", "OUT/SUB/report.json", "OUT/SUB/result.json"}));
}

INSTANTIATE_TEST_SUITE_P(Spellings, PathSeparatorsUnderWine, ::testing::ValuesIn(SPELLINGS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
