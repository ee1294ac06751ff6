// The files of one run never land on each other: the settings rewrite, the
// wire transcript and the result file each refuse the run's lane files, its
// executable and each other's file, compared as files (another name, a hard
// link, a symbolic link), in every ending; where two writers' files are one,
// the one that writes first keeps it.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"

namespace {

namespace fs = std::filesystem;

// Each table row is one launch of the loader against a boardsim of its own. The test writes the
// small program's lane files, removes or links files as the row asks, reads the file that must
// survive, launches, and then compares the console, the exit code and the files on disk. That
// order matters: a link needs its target in place, and the earlier text has to be read before the
// loader can touch it. The plain test at the end covers a file that exists only once the run has
// written it, so there is no earlier text to compare and its exact bytes are spelled out.
const std::array<std::string, 4> PROGRAM = LaneTexts({{0x1000, {0x44332211, 0x88776655}}}, 0x1000);

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike to the callers. Binary mode keeps "\r\n" as it is on disk.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The rows fill this by position, so a field added or moved here shifts the values of every row. A
// nullptr switches off the step or check that belongs to its field.
struct Collision {
  const char* name;
  std::vector<std::string> arguments;
  const char* transcript;  // C6X_TRACE, or nullptr
  // Made before the run: "link=target" a hard link, "symlink=target" a
  // symbolic link, "file" an empty file.
  std::vector<std::pair<std::string, std::string>> madeBefore;
  const char* missingLane;   // a lane file not written, or nullptr
  // Most rows begin and end it with a line feed, which pins a whole line; "\nDownload Time = "
  // pins only the start of one, as the figure after it varies.
  std::string expectedLine;  // on the console
  // In these rows a refused result file ends in 2, while a refused settings file or transcript
  // leaves 0.
  int exitCode;
  const char* untouched;       // a file that keeps its text, or nullptr
  const char* transcriptKept;  // a file that holds the wire transcript, or nullptr
};

void PrintTo(const Collision& collision, std::ostream* out) { *out << collision.name; }

class RunFiles : public ::testing::TestWithParam<Collision> {};

TEST_P(RunFiles, NoWriterLandsOnAnotherFileOfTheRun) {
  const Collision& c = GetParam();
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", PROGRAM);
  if (c.missingLane != nullptr) fs::remove(run.Directory() / c.missingLane);
  // Made in the order listed: the hard link row lists wire.txt first because the link to it cannot
  // be made before it exists.
  for (const auto& [path, how] : c.madeBefore) {
    const fs::path made = run.Directory() / path;
    // The target of "link=" is looked up in the run's directory, while that of "symlink=" is
    // stored as written and resolves from the link's own folder. Any other text is taken for
    // "symlink=" and loses its first 8 characters.
    if (how == "file")
      std::ofstream(made) << "";
    else if (how.starts_with("link="))
      fs::create_hard_link(run.Directory() / how.substr(5), made);
    else
      fs::create_symlink(how.substr(8), made);
  }
  const std::string before = c.untouched != nullptr ? ReadFile(run.Directory() / c.untouched) : "";

  ProgramLaunch launch{.arguments = c.arguments};
  if (c.transcript != nullptr) launch.environment = {{"C6X_TRACE", c.transcript}};
  const ProgramResult result = run.RunAs(launch);

  EXPECT_NE(result.standardOutput.find(c.expectedLine), std::string::npos) << result.standardOutput;
  EXPECT_EQ(result.exitCode, c.exitCode) << result.standardOutput;
  if (c.untouched != nullptr) {
    EXPECT_EQ(ReadFile(run.Directory() / c.untouched), before);
  }
  // The header at the start shows that the transcript still holds the file, since a result written
  // over it would begin differently.
  if (c.transcriptKept != nullptr) {
    EXPECT_TRUE(ReadFile(run.Directory() / c.transcriptKept).starts_with("c6x-transcript 1 "));
  }
}

// 250 characters and the 5 of ".json" make 255, the usual limit for a file name on Linux, so a
// temporary name made by adding even one character would be too long.
const std::string LONG_NAME = std::string(250, 'r') + ".json";

INSTANTIATE_TEST_SUITE_P(
    Collisions, RunFiles,
    ::testing::Values(
        Collision{"UsageTextOverALaneFile",
                  {"DEMO", "-H", "--result=DEMO.X0"},
                  nullptr,
                  {},
                  nullptr,
                  "\nNo Result File: cannot write DEMO.X0: it is this run's lane file DEMO.X0\n",
                  2,
                  "DEMO.X0",
                  nullptr},
        Collision{"MissingLaneBeforeTheResultOverAnother",
                  {"DEMO", "--result=DEMO.X3"},
                  nullptr,
                  {},
                  "DEMO.X2",
                  "\nNo Result File: cannot write DEMO.X3: it is this run's lane file DEMO.X3\n",
                  2,
                  "DEMO.X3",
                  nullptr},
        Collision{"ResultOverTheSettingsItWrote",
                  {"DEMO", "-Mf", "--settings=s.SET", "--result=s.SET"},
                  nullptr,
                  {},
                  nullptr,
                  "\nNo Result File: cannot write s.SET: it is this run's settings file\n",
                  2,
                  nullptr,
                  nullptr},
        Collision{"SettingsOverALaneFile",
                  {"DEMO", "-Mf", "--settings=DEMO.X0"},
                  nullptr,
                  {},
                  nullptr,
                  "\nSettings Not Saved: Can't Write File DEMO.X0\n",
                  0,
                  "DEMO.X0",
                  nullptr},
        Collision{"SettingsOverTheTranscript",
                  {"DEMO", "-Mf", "--settings=wire.txt"},
                  "wire.txt",
                  {},
                  nullptr,
                  "\nNo Wire Transcript: cannot write wire.txt: it is this run's settings file\n",
                  0,
                  nullptr,
                  nullptr},
        Collision{"ResultAHardLinkToTheTranscript",
                  {"DEMO", "-Mf", "--result=r.json"},
                  "wire.txt",
                  {{"wire.txt", "file"}, {"r.json", "link=wire.txt"}},
                  nullptr,
                  "\nNo Result File: cannot write r.json: it is this run's wire transcript\n",
                  2,
                  nullptr,
                  "wire.txt"},
        Collision{"ResultASymbolicLinkToTheTranscript",
                  {"DEMO", "-Mf", "--result=r.json"},
                  "wire.txt",
                  {{"wire.txt", "file"}, {"r.json", "symlink=wire.txt"}},
                  nullptr,
                  "\nNo Result File: cannot write r.json: it is this run's wire transcript\n",
                  2,
                  nullptr,
                  "wire.txt"},
        Collision{"ResultWithALongName",
                  {"DEMO", "-Mf", "--result=" + LONG_NAME},
                  nullptr,
                  {},
                  nullptr,
                  "\nDownload Time = ",
                  0,
                  nullptr,
                  nullptr}),
    [](const auto& info) { return info.param.name; });

// The table's tests are registered as Collisions/RunFiles, so this plain test can share the suite
// name.
TEST(RunFiles, TheSettingsFileThatARunWritesKeepsItsSettings) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", PROGRAM);
  const ProgramResult result = run.Run({"DEMO", "-Mf", "--settings=s.SET", "--result=s.SET"});
  EXPECT_EQ(result.exitCode, 2) << result.standardOutput;
  // Comparing the whole text also catches anything of the result added after the settings; MODE=f
  // matches the -Mf given.
  EXPECT_EQ(ReadFile(run.Directory() / "s.SET"), "PORT=COM1\r\nBAUD=115200\r\nMODE=f\r\n");
}

}  // namespace
