// boardsim --replay and --transcript with the loaders as processes: a run
// recorded by a loader (C6X_TRACE) or by boardsim and played again by
// boardsim ends as it did, a host that leaves the recording is told at which line, and the
// board's own transcript says what its report says.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "serial/transcript/transcript_text.h"
#include "tests/e2e/loader_run.h"
#include "tests/e2e/recorded_transcript.h"
#include "tests/support/lane_texts.h"

namespace {

using transcript::EventKind;

const std::array<std::string, 4> PROGRAM =
    LaneTexts({{0x1000, {0x44332211, 0x88776655}}, {0x2000, {0x0A0B0C0D}}}, 0x1000);

// The console with the times and the server's port masked: the recorded
// board and its replay listen on different ports.
std::string Comparable(const std::string& console) {
  return std::regex_replace(NormalizedConsole(console), std::regex("127\\.0\\.0\\.1:[0-9]+"),
                            "127.0.0.1:<port>");
}

struct RecordedRun {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  std::vector<std::string> boardOptions;  // the recorded board's faults
  int exitCode;
  enum class Recorder { Loader, Board } recorder = Recorder::Loader;
};

void PrintTo(const RecordedRun& run, std::ostream* out) { *out << run.name; }

const RecordedRun RUNS[] = {
    {"Praxwen", PRAXWEN_PATH, {"DEMO"}, {}, 0},
    {"VoskramSave", VOSKRAM_PATH, {"DEMO", "-Ms"}, {}, 0},
    {"VoskramFast", VOSKRAM_PATH, {"DEMO", "-Mf"}, {}, 0},
    {"PraxwenBoardHangsUp", PRAXWEN_PATH, {"DEMO"}, {"--disconnect-at", "20"}, 2},
    {"PraxwenBoardGoesSilent", PRAXWEN_PATH, {"DEMO"}, {"--silent-from", "14"}, 2},
    {"VoskramFastEchoCorrupted", VOSKRAM_PATH, {"DEMO", "-Mf"}, {"--corrupt-echo", "1:9"}, 2},
    {"VoskramSaveSlowBoard", VOSKRAM_PATH, {"DEMO", "-Ms"}, {"--rate", "38400"}, 0},
    // A wait long enough for its looks and progress marks to fold.
    {"PraxwenAfterALongCtsWait", PRAXWEN_PATH, {"DEMO"}, {"--cts-delay", "2500"}, 0},
    {"VoskramFastFromTheBoardsTranscript",
     VOSKRAM_PATH,
     {"DEMO", "-Mf"},
     {"--cts-delay", "700"},
     0,
     RecordedRun::Recorder::Board},
    {"PraxwenHungUpFromTheBoardsTranscript",
     PRAXWEN_PATH,
     {"DEMO"},
     {"--disconnect-at", "20"},
     2,
     RecordedRun::Recorder::Board},
};

class Replay : public ::testing::TestWithParam<RecordedRun> {};

TEST_P(Replay, ALoaderAgainstTheReplayEndsAsTheRecordedRunDid) {
  const RecordedRun& recorded = GetParam();
  const ScratchDirectory scratch;
  const std::string trace = (scratch.Path() / "run.trace").string();
  ProgramResult original;
  {
    const bool byBoard = recorded.recorder == RecordedRun::Recorder::Board;
    std::vector<std::string> boardOptions = recorded.boardOptions;
    if (byBoard) boardOptions.insert(boardOptions.end(), {"--transcript", trace});
    BoardsimProcess board(boardOptions);
    LoaderRun run(board, recorded.program);
    run.WriteProgram("DEMO", PROGRAM);
    ProgramLaunch launch{.arguments = recorded.arguments};
    if (!byBoard) launch.environment = {{"C6X_TRACE", trace}};
    original = run.RunAs(launch);
    ASSERT_EQ(original.exitCode, recorded.exitCode) << original.standardOutput;
    board.WaitForReports(1);
  }

  BoardsimProcess replay({"--replay", trace});
  LoaderRun run(replay, recorded.program);
  run.WriteProgram("DEMO", PROGRAM);
  const ProgramResult again = run.Run(recorded.arguments);
  EXPECT_EQ(Comparable(again.standardOutput), Comparable(original.standardOutput));
  EXPECT_EQ(again.exitCode, original.exitCode);
  replay.WaitForReports(1);
  EXPECT_EQ(replay.Output().find("diverges"), std::string::npos) << replay.Output();
}

INSTANTIATE_TEST_SUITE_P(Runs, Replay, ::testing::ValuesIn(RUNS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplayDivergence, IsNamedByItsLineAndTheNextConnectionMeetsTheRecordingAfresh) {
  const ScratchDirectory scratch;
  const std::string trace = (scratch.Path() / "flash.trace").string();
  ProgramResult recorded;
  {
    BoardsimProcess board;
    LoaderRun run(board, PRAXWEN_PATH);
    run.WriteProgram("DEMO", PROGRAM);
    recorded = run.RunAs({.arguments = {"DEMO"}, .environment = {{"C6X_TRACE", trace}}});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.standardOutput;
  }
  // The first byte the host sent: the flash loader's sync byte.
  const transcript::Transcript flash = ParsedTranscript(scratch, "flash.trace");
  std::size_t firstTx = 0;
  for (std::size_t i = 0; i < flash.events.size() && firstTx == 0; ++i)
    if (flash.events[i].kind == EventKind::Tx) firstTx = flash.lineNumbers[i];

  BoardsimProcess replay({"--replay", trace});
  LoaderRun ram(replay, VOSKRAM_PATH);
  ram.WriteProgram("DEMO", PROGRAM);
  EXPECT_EQ(ram.Run({"DEMO", "-Ms"}).exitCode, 2);
  replay.WaitForReports(1);
  EXPECT_NE(
      replay.Output().find("boardsim: replay: the host diverges from " + trace + " line " +
                           std::to_string(firstTx) + ": sent 0F where the recording has 7F\n"),
      std::string::npos)
      << replay.Output();

  LoaderRun flashAgain(replay, PRAXWEN_PATH);
  flashAgain.WriteProgram("DEMO", PROGRAM);
  const ProgramResult again = flashAgain.Run({"DEMO"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(Comparable(again.standardOutput), Comparable(recorded.standardOutput));
}

TEST(BoardTranscript, HoldsWhatTheBoardReceivedAndSentOneFilePerConnection) {
  const ScratchDirectory scratch;
  BoardsimProcess board({"--transcript", (scratch.Path() / "board.trace").string()});
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", PROGRAM);
  ASSERT_EQ(run.Run({"DEMO", "-Mf"}).exitCode, 0);
  ASSERT_EQ(run.Run({"DEMO", "-Ms"}).exitCode, 0);
  const nlohmann::json reports = board.WaitForReports(2);
  ASSERT_EQ(reports.size(), 2U);

  for (const auto& [name, report] :
       {std::pair{"board.trace", reports[0]}, std::pair{"board.trace.2", reports[1]}}) {
    SCOPED_TRACE(name);
    const transcript::Transcript recorded = ParsedTranscript(scratch, name);
    EXPECT_EQ(recorded.header.side, transcript::Side::Board);
    EXPECT_EQ(recorded.header.program, "boardsim");
    EXPECT_TRUE(recorded.header.device.starts_with(board.Url() + " from 127.0.0.1:"))
        << recorded.header.device;
    EXPECT_EQ(AllBytes(recorded, EventKind::Rx),
              ReportBytes(report["fromHost"].get<std::string>()));
    EXPECT_EQ(AllBytes(recorded, EventKind::Tx), ReportBytes(report["toHost"].get<std::string>()));
    ASSERT_FALSE(recorded.events.empty());
    EXPECT_EQ(recorded.events.back().kind, EventKind::Close);
  }
}

// A transcript file that cannot be written, or that is no regular file
// (a FIFO, which would hold boardsim up at its first client), is one line,
// and the connection goes on unrecorded.
struct UnwritableBoardTranscript {
  const char* name;
  bool fifo;  // a FIFO in a scratch folder, else a folder that does not exist
  const char* reason;
};

const UnwritableBoardTranscript UNWRITABLE_BOARD_TRANSCRIPTS[] = {
    {"MissingFolder", false, "No such file or directory"},
    {"FifoWithoutReader", true, "not a regular file"},
};

void PrintTo(const UnwritableBoardTranscript& c, std::ostream* out) { *out << c.name; }

class BoardTranscriptUnwritable : public ::testing::TestWithParam<UnwritableBoardTranscript> {};

TEST_P(BoardTranscriptUnwritable, IsOneLineAndTheConnectionGoesOn) {
  const UnwritableBoardTranscript& c = GetParam();
  const ScratchDirectory scratch;
  const std::string path =
      c.fifo ? (scratch.Path() / "board.trace").string() : "/nonexistent-folder/board.trace";
  if (c.fifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  BoardsimProcess board({"--transcript", path});
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO", PROGRAM);
  EXPECT_EQ(run.Run({"DEMO"}).exitCode, 0);
  board.WaitForReports(1);
  EXPECT_NE(board.Output().find("boardsim: cannot write " + path + ": " + c.reason + "\n"),
            std::string::npos)
      << board.Output();
}

INSTANTIATE_TEST_SUITE_P(Files, BoardTranscriptUnwritable,
                         ::testing::ValuesIn(UNWRITABLE_BOARD_TRANSCRIPTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
