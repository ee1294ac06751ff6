// boardsim --replay and --transcript with the loaders as processes: a run
// recorded by a loader (C6X_TRACE) or by boardsim and played again by
// boardsim ends as it did, a host that leaves the recording is told at which line, and the
// board's own transcript says what its report says.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/e2e/recorded_transcript.h"
#include "tests/support/lane_texts.h"
#include "transcript/transcript_text.h"

namespace {

using transcript::EventKind;

const std::array<std::string, 4> PROGRAM =
    LaneTexts({{0x1000, {0x44332211, 0x88776655}}, {0x2000, {0x0A0B0C0D}}}, 0x1000);

// The console with the times and the server's port masked: the recorded
// board and its replay listen on different ports. So is the CTS wait's
// count of "*": a "*" stands for so many looks at CTS, and a busy machine
// makes fewer of them in the same wait.
std::string Comparable(const std::string& console) {
  const std::string text = std::regex_replace(
      NormalizedConsole(console), std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:<port>");
  return std::regex_replace(text, std::regex("(Loading File: [^\n]*\\.X3\n)\\**\n"),
                            "$1<stars>\n");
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

// A board that becomes ready soon after the wake-up, for short runs.
const std::vector<std::string> QUICK_BOARD{"--cts-delay", "100"};

// A run against a healthy board, recorded by the loader into the scratch
// directory's file name; its transcript's text.
std::string RecordedHealthyRun(const ScratchDirectory& scratch, const std::string& name,
                               const char* program, const std::vector<std::string>& arguments) {
  BoardsimProcess board(QUICK_BOARD);
  LoaderRun run(board, program);
  run.WriteProgram("DEMO", PROGRAM);
  const ProgramResult result = run.RunAs(
      {.arguments = arguments, .environment = {{"C6X_TRACE", (scratch.Path() / name).string()}}});
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  return scratch.ReadFile(name);
}

// The transcript's text up to and with its first line that contains marker
// (the whole text when none does), as a recording cut there.
std::string CutAfter(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return text;
  return text.substr(0, text.find('\n', at) + 1);
}

// A loader run against the replay of a recording.
ProgramResult RunAgainstTheReplay(const std::string& recording, const char* program,
                                  const std::vector<std::string>& arguments,
                                  std::string& boardsimOutput,
                                  const std::optional<std::string>& trace = std::nullopt) {
  BoardsimProcess replay({"--replay", recording});
  LoaderRun run(replay, program);
  run.WriteProgram("DEMO", PROGRAM);
  ProgramLaunch launch{.arguments = arguments};
  if (trace) launch.environment = {{"C6X_TRACE", *trace}};
  const ProgramResult result = run.RunAs(launch);
  replay.WaitForReports(1);
  boardsimOutput = replay.Output();
  return result;
}

// A connection lost at each phase of a run, recorded by the loader, replays
// as it ended: the recording of a healthy run cut after a line is played to
// a loader (the replay hangs up there), whose own recording of that lost
// connection is played again.
struct LostConnection {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  std::string cutAfter;  // in the healthy run's transcript
  std::string ending;    // how the run with the lost connection ends
};

void PrintTo(const LostConnection& lost, std::ostream* out) { *out << lost.name; }

const std::string CLOSED = " closed the connection\n\n";
const LostConnection LOST_CONNECTIONS[] = {
    {"AtThePurge", PRAXWEN_PATH, {"DEMO"}, " open ", CLOSED + "PurgeComm() Failed: 104\n"},
    {"AtTheLineSettings",
     PRAXWEN_PATH,
     {"DEMO"},
     " purge",
     CLOSED + "SetCommState() Failed: 104\n"},
    {"AtTheFlowControl",
     VOSKRAM_PATH,
     {"DEMO", "-Ms"},
     " rts 0",
     CLOSED + "EnableAuto_RTS_CTS() Failed: 104\n"},
    {"InTheCtsWait",
     PRAXWEN_PATH,
     {"DEMO"},
     " cts? 0",
     CLOSED + "CTSSignalSet() Failed: 104\n\nEnableAuto_RTS_CTS() Failed: 104\n"},
    {"InTheSync",
     VOSKRAM_PATH,
     {"DEMO", "-Mf"},
     " tx 0F",  // the first of the pair: the second finds the line dropped
     CLOSED + "Transmit(): Communiction Error: 104\n\nEnableAuto_RTS_CTS() Failed: 104\n"},
    {"AfterTheProgramStarted",
     PRAXWEN_PATH,
     {"DEMO"},
     "DEMO Started At Address",
     "\nDEMO Started At Address 00001000(HEX)\n\nDownload Time = <seconds> Seconds\n\nRFC 2217 "
     "server 127.0.0.1:<port>" +
         CLOSED + "EnableAuto_RTS_CTS() Failed: 104\n"},
};

class LostConnectionReplay : public ::testing::TestWithParam<LostConnection> {};

TEST_P(LostConnectionReplay, EndsAsTheRecordedRunDidAtTheSamePoint) {
  const LostConnection& lost = GetParam();
  const ScratchDirectory scratch;
  const std::string healthy =
      RecordedHealthyRun(scratch, "healthy.trace", lost.program, lost.arguments);
  ASSERT_NE(healthy.find(lost.cutAfter), std::string::npos);
  const std::string cut = scratch.WriteFile("cut.trace", CutAfter(healthy, lost.cutAfter)).string();
  const std::string trace = (scratch.Path() / "lost.trace").string();
  std::string boardsim;
  const ProgramResult recorded =
      RunAgainstTheReplay(cut, lost.program, lost.arguments, boardsim, trace);
  EXPECT_EQ(recorded.exitCode, 2);
  EXPECT_TRUE(Comparable(recorded.standardOutput).ends_with(lost.ending))
      << recorded.standardOutput;

  const ProgramResult again = RunAgainstTheReplay(trace, lost.program, lost.arguments, boardsim);
  EXPECT_EQ(Comparable(again.standardOutput), Comparable(recorded.standardOutput));
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_EQ(boardsim.find("diverges"), std::string::npos) << boardsim;
}

INSTANTIATE_TEST_SUITE_P(Phases, LostConnectionReplay, ::testing::ValuesIn(LOST_CONNECTIONS),
                         [](const auto& info) { return std::string(info.param.name); });

// A native port unplugged while the RAM loader reads a fast-mode block's
// echoes: its read fails with the platform's error, no server says why.
// The replay hangs up there; over RFC 2217 the loader says so as for a
// server that closed the connection.
TEST(NativeUnplugReplay, IsAHangUpWhereTheReadFailedNeverAnEchoError) {
  const ScratchDirectory scratch;
  const std::string trace = (scratch.Path() / "hung-up.trace").string();
  ProgramResult hungUp;
  {
    BoardsimProcess board({"--disconnect-at", "10"});
    LoaderRun run(board, VOSKRAM_PATH);
    run.WriteProgram("DEMO", PROGRAM);
    hungUp = run.RunAs({.arguments = {"DEMO", "-Mf"}, .environment = {{"C6X_TRACE", trace}}});
    ASSERT_EQ(hungUp.exitCode, 2) << hungUp.standardOutput;
  }
  // The same run as a native port records it: the read fails with error 5,
  // no reason, and the messages carry that code.
  std::string native;
  std::istringstream lines(scratch.ReadFile("hung-up.trace"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" reason ") != std::string::npos) continue;
    if (line.find("closed the connection") != std::string::npos) continue;
    line = std::regex_replace(line, std::regex("error=104"), "error=5");
    line = std::regex_replace(line, std::regex("Error: 104"), "Error: 5");
    native += line + "\n";
  }
  ASSERT_NE(native.find("fail rx error=5\n"), std::string::npos) << native;
  const std::string unplugged = scratch.WriteFile("unplugged.trace", native).string();

  std::string boardsim;
  const ProgramResult again =
      RunAgainstTheReplay(unplugged, VOSKRAM_PATH, {"DEMO", "-Mf"}, boardsim);
  EXPECT_EQ(Comparable(again.standardOutput), Comparable(hungUp.standardOutput));
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_EQ(boardsim.find("diverges"), std::string::npos) << boardsim;
}

// A recording cut in the middle of a line, where the loader looks at its
// input queue on its own timing after the sync: every run against its replay
// ends the same way, at the cut.
TEST(CutRecordingReplay, EndsTheSameWayEveryTime) {
  const ScratchDirectory scratch;
  const std::string healthy = RecordedHealthyRun(scratch, "healthy.trace", PRAXWEN_PATH, {"DEMO"});
  const std::size_t connected = healthy.find("Connected To Target");
  ASSERT_NE(connected, std::string::npos);
  std::size_t cutAt = connected;
  for (int line = 0; line < 3; ++line) cutAt = healthy.find('\n', cutAt) + 1;
  const std::string cut = scratch.WriteFile("cut.trace", healthy.substr(0, cutAt + 5)).string();

  BoardsimProcess replay({"--replay", cut});
  LoaderRun run(replay, PRAXWEN_PATH);
  run.WriteProgram("DEMO", PROGRAM);
  const ProgramResult first = run.Run({"DEMO"});
  EXPECT_EQ(first.exitCode, 2);
  EXPECT_NE(first.standardOutput.find("Connected To Target"), std::string::npos);
  constexpr int RUNS = 30;
  for (int again = 1; again < RUNS; ++again) {
    const ProgramResult next = run.Run({"DEMO"});
    EXPECT_EQ(Comparable(next.standardOutput), Comparable(first.standardOutput)) << "run " << again;
    EXPECT_EQ(next.exitCode, first.exitCode);
  }
  replay.WaitForReports(RUNS);
  EXPECT_EQ(replay.Output().find("diverges"), std::string::npos) << replay.Output();
}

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
