// C6X_TRACE: the transcript of a run is complete however the run ends, says
// exactly what crossed the line, and holds what the program printed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "check/wire/wire_decode.h"
#include "check/wire/wire_report_output.h"
#include "tests/e2e/loader_run.h"
#include "tests/e2e/recorded_transcript.h"
#include "transcript/transcript_text.h"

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

// A long CTS wait costs a few lines, not one a look: a day of waiting must
// not fill the disk. The looks fold, and decode as the looks they stand for.
TEST(WireRecording, TenSecondsOfWaitingForCtsCostUnderFourKilobytesAndDecodeAlike) {
  BoardsimProcess board({"--cts-never-ready"});
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO", TwentyRecords());
  const ScratchDirectory scratch;
  const std::filesystem::path trace = scratch.Path() / "run.trace";
  const ProgramResult result =
      run.RunAs({.arguments = {"DEMO"},
                 .environment = {{"C6X_TRACE", trace.string()}},
                 .timeLimit = std::chrono::milliseconds(30000),
                 .signals = {{std::chrono::milliseconds(10500), SIGTERM}}});
  ASSERT_EQ(result.exitCode, 2) << result.standardOutput;
  EXPECT_LT(std::filesystem::file_size(trace), 4096U);

  const transcript::Transcript folded = ParsedTranscript(scratch, "run.trace");
  const transcript::Transcript unfolded = Unfolded(folded);
  EXPECT_EQ(AllConsoleText(folded), result.standardOutput);
  const check::WireReport report = check::DecodeWire(folded);
  EXPECT_GT(report.connection.ctsLooks, 1000U);  // some 190 a second
  // Alike but for the line of the fault, which the folds moved up.
  const auto masked = [](const check::WireReport& decoded) {
    return std::regex_replace(check::WireReportText(decoded), std::regex("transcript line [0-9]+"),
                              "transcript line N");
  };
  EXPECT_EQ(masked(report), masked(check::DecodeWire(unfolded)));
  EXPECT_NE(check::WireReportText(report).find("CTS never became active: the wait lasted "),
            std::string::npos)
      << check::WireReportText(report);
}

// A transcript path that names one of the run's own files, or anything it
// would wait on or write through unasked, is refused: one notice, the file as
// it was, and the load done.
struct ForbiddenTranscript {
  const char* name;
  const char* program;
  enum class Place {
    LaneFile,              // DEMO.X0 as named
    LaneFileByHardLink,    // another name of DEMO.X3
    SettingsFile,          // the settings file beside the program
    Executable,            // the program's own file, through its link
    FifoWithoutReader,     // would hold the open up until a reader came
    FifoWithReader,        // would take the transcript away from the file
    OthersLinkInSharedTmp  // root only: a link planted in a sticky folder
  } place;
  const char* reason;  // after "cannot write PATH: "
};

void PrintTo(const ForbiddenTranscript& row, std::ostream* out) { *out << row.name; }

const ForbiddenTranscript FORBIDDEN[] = {
    {"LaneFile", PRAXWEN_PATH, ForbiddenTranscript::Place::LaneFile,
     "it is this run's lane file DEMO.X0"},
    {"LaneFileByHardLink", VOSKRAM_PATH, ForbiddenTranscript::Place::LaneFileByHardLink,
     "it is this run's lane file DEMO.X3"},
    {"SettingsFile", VOSKRAM_PATH, ForbiddenTranscript::Place::SettingsFile,
     "it is this run's settings file"},
    {"Executable", PRAXWEN_PATH, ForbiddenTranscript::Place::Executable,
     "it is the loader's own executable"},
    {"FifoWithoutReader", PRAXWEN_PATH, ForbiddenTranscript::Place::FifoWithoutReader,
     "not a regular file"},
    {"FifoWithReader", VOSKRAM_PATH, ForbiddenTranscript::Place::FifoWithReader,
     "not a regular file"},
    {"OthersLinkInSharedTmp", PRAXWEN_PATH, ForbiddenTranscript::Place::OthersLinkInSharedTmp,
     "a symbolic link in a folder shared by all users, owned by another user"},
};

class TranscriptAtAForbiddenPath : public ::testing::TestWithParam<ForbiddenTranscript> {};

// Whose link the planted one is: nobody's.
constexpr uid_t ANOTHER_USER = 65534;

std::string WholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_P(TranscriptAtAForbiddenPath, IsOneNoticeTheFileStaysAndTheLoadIsDone) {
  using Place = ForbiddenTranscript::Place;
  const ForbiddenTranscript& row = GetParam();
  if (row.place == Place::OthersLinkInSharedTmp && ::geteuid() != 0)
    GTEST_SKIP() << "only root follows another user's link where the kernel does not refuse it";
  BoardsimProcess board;
  LoaderRun run(board, row.program);
  run.WriteProgram("DEMO", TwentyRecords());
  run.WriteSettings("PORT=COM1\r\nBAUD=115200\r\nMODE=f\r\n");
  const ScratchDirectory scratch;
  std::string trace;             // C6X_TRACE
  std::filesystem::path looked;  // the file that must stay as it was
  int reader = -1;
  switch (row.place) {
    case Place::LaneFile: trace = "DEMO.X0"; break;
    case Place::LaneFileByHardLink:
      trace = (scratch.Path() / "run.trace").string();
      std::filesystem::create_hard_link(run.Directory() / "DEMO.X3", trace);
      break;
    case Place::SettingsFile:
      trace = (run.Directory() / (run.Program().filename().string() + ".SET")).string();
      break;
    case Place::Executable: trace = run.Program().string(); break;
    case Place::FifoWithoutReader:
    case Place::FifoWithReader:
      trace = (scratch.Path() / "run.trace").string();
      ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
      if (row.place == Place::FifoWithReader) reader = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK);
      break;
    case Place::OthersLinkInSharedTmp: {
      const auto shared = scratch.Path() / "tmp";
      std::filesystem::create_directory(shared);
      ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
      looked = scratch.WriteFile("root-only", "kept\n");
      std::filesystem::permissions(
          looked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      trace = (shared / "run.trace").string();
      std::filesystem::create_symlink(looked, trace);
      ASSERT_EQ(::lchown(trace.c_str(), ANOTHER_USER, ANOTHER_USER), 0);
      break;
    }
  }
  if (looked.empty() && row.place != Place::FifoWithoutReader && row.place != Place::FifoWithReader)
    looked = std::filesystem::canonical(
        row.place == Place::LaneFile ? run.Directory() / trace : std::filesystem::path(trace));
  const std::string before = looked.empty() ? "" : WholeFile(looked);

  // No option: the settings file is not rewritten.
  const ProgramResult result = run.RunAs({.arguments = {"DEMO"},
                                          .environment = {{"C6X_TRACE", trace}},
                                          .timeLimit = std::chrono::seconds(15)});

  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  const std::string notice =
      "\nNo Wire Transcript: cannot write " + trace + ": " + row.reason + "\n";
  EXPECT_NE(result.standardOutput.find(notice), std::string::npos) << result.standardOutput;
  EXPECT_EQ(result.standardOutput.find("No Wire Transcript"),
            result.standardOutput.rfind("No Wire Transcript"));
  EXPECT_NE(result.standardOutput.find("Download Time"), std::string::npos);
  if (!looked.empty()) {
    EXPECT_EQ(WholeFile(looked), before) << looked;
  }
  if (row.place == Place::SettingsFile) {
    EXPECT_TRUE(run.SettingsUntouched());
  }
  if (reader >= 0) {
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "the FIFO got bytes";
    ::close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TranscriptAtAForbiddenPath, ::testing::ValuesIn(FORBIDDEN),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
