// C6X_TRACE: the transcript of a run is complete however the run ends, says
// exactly what crossed the line, and holds what the program printed.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <variant>
#include <vector>

#include "check/wire_decode.h"
#include "serial/transcript/transcript_text.h"
#include "tests/e2e/loader_run.h"
#include "tests/e2e/recorded_transcript.h"

namespace {

using transcript::EventKind;

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct RecordedRun {
  const char* name;
  const char* program;
  std::vector<std::string> options;
  std::vector<std::string> boardOptions;
  enum class Ending { Complete, Signalled, OutputGone } ending;
  int exitCode;
  int signal = 0;  // sent in the middle of the download, when Signalled
};

void PrintTo(const RecordedRun& run, std::ostream* out) { *out << run.name; }

const RecordedRun RUNS[] = {
    {"Praxwen", PRAXWEN_PATH, {}, {}, RecordedRun::Ending::Complete, 0},
    {"VoskramSave", VOSKRAM_PATH, {"-Ms"}, {}, RecordedRun::Ending::Complete, 0},
    {"VoskramFast", VOSKRAM_PATH, {"-Mf"}, {}, RecordedRun::Ending::Complete, 0},
    {"PraxwenTerminated", PRAXWEN_PATH, {}, {"--pace"}, RecordedRun::Ending::Signalled, 2, SIGTERM},
    {"VoskramFastTerminated",
     VOSKRAM_PATH,
     {"-Mf"},
     {"--pace"},
     RecordedRun::Ending::Signalled,
     2,
     SIGTERM},
    {"PraxwenQuit", PRAXWEN_PATH, {}, {"--pace"}, RecordedRun::Ending::Signalled, 2, SIGQUIT},
    {"VoskramSaveQuit",
     VOSKRAM_PATH,
     {"-Ms"},
     {"--pace"},
     RecordedRun::Ending::Signalled,
     2,
     SIGQUIT},
    {"VoskramSaveOutputGone", VOSKRAM_PATH, {"-Ms"}, {}, RecordedRun::Ending::OutputGone, 0},
};

class WireRecording : public ::testing::TestWithParam<RecordedRun> {};

TEST_P(WireRecording, TheTranscriptIsCompleteAndSaysWhatCrossedTheLine) {
  const RecordedRun& recorded = GetParam();
  BoardsimProcess board(recorded.boardOptions);
  LoaderRun run(board, recorded.program);
  run.WriteProgram("DEMO", TwentyRecords());
  const ScratchDirectory scratch;
  std::vector<std::string> arguments{"DEMO"};
  arguments.insert(arguments.end(), recorded.options.begin(), recorded.options.end());
  ProgramLaunch launch{.arguments = arguments,
                       .environment = {{"C6X_TRACE", (scratch.Path() / "run.trace").string()}}};
  bool signalled = false;
  if (recorded.ending == RecordedRun::Ending::Signalled)
    launch.onOutput = SignalWhenShown("Writing Target Address", recorded.signal, signalled);
  if (recorded.ending == RecordedRun::Ending::OutputGone)
    launch.onOutput = [](pid_t, const std::string&) { return true; };
  const ProgramResult result = run.RunAs(launch);
  ASSERT_EQ(result.exitCode, recorded.exitCode) << result.standardOutput;

  const transcript::Transcript transcript = ParsedTranscript(scratch, "run.trace");
  ASSERT_GE(transcript.events.size(), 4U);
  EXPECT_EQ(transcript.header.side, transcript::Side::Host);
  EXPECT_EQ(transcript.header.program, std::filesystem::path(recorded.program).filename());
  EXPECT_EQ(transcript.header.version, "V 3.0");
  EXPECT_EQ(transcript.header.device, board.Url());
  EXPECT_EQ(transcript.events[0].kind, EventKind::Console);  // the banner, before the open
  EXPECT_EQ(transcript.events[1].kind, EventKind::Open);
  const auto last = transcript.events.end() - 2;
  EXPECT_EQ(last[0].kind, EventKind::Exit);
  EXPECT_EQ(last[0].number, recorded.exitCode);
  EXPECT_EQ(last[1].kind, EventKind::Close);
  // c6xcheck wire reads it as a whole run that ended with that exit code.
  const check::WireReport decoded = check::DecodeWire(transcript);
  EXPECT_FALSE(decoded.cutShort);
  EXPECT_EQ(decoded.exitCode, recorded.exitCode);

  // Everything the program printed, even after its reader went away.
  const std::string console = AllConsoleText(transcript);
  if (recorded.ending == RecordedRun::Ending::OutputGone) {
    EXPECT_TRUE(console.starts_with(result.standardOutput.substr(0, 40)));
  } else {
    EXPECT_EQ(console, result.standardOutput);
  }
  EXPECT_EQ(console.find("Download Time") != std::string::npos,
            recorded.ending != RecordedRun::Ending::Signalled);

  // The bytes both ways, as the board counted them.
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(AsText(AllBytes(transcript, EventKind::Tx)),
            AsText(ReportBytes(report["fromHost"].get<std::string>())));
  EXPECT_TRUE(AsText(ReportBytes(report["toHost"].get<std::string>()))
                  .starts_with(AsText(AllBytes(transcript, EventKind::Rx))));
}

INSTANTIATE_TEST_SUITE_P(Runs, WireRecording, ::testing::ValuesIn(RUNS),
                         [](const auto& info) { return std::string(info.param.name); });

// A transcript that cannot be written costs the run one notice.
TEST(WireRecording, AnUnwritableTranscriptIsOneNoticeAndTheLoadGoesOn) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", TwentyRecords());
  const ProgramResult result =
      run.RunAs({.arguments = {"DEMO", "-Mf"},
                 .environment = {{"C6X_TRACE", "/nonexistent-folder/run.trace"}}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.standardOutput.find(
                "\nNo Wire Transcript: cannot write /nonexistent-folder/run.trace: No such file "
                "or directory\n"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_TRUE(board.WaitForReports(1).at(0)["ram"]["started"].get<bool>());
}

}  // namespace
