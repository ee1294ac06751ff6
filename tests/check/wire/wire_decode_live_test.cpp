// The decoder on runs recorded now, both sides of each: the loaders' and
// boardsim's transcripts of today decode to a clean exchange, or to the
// fault boardsim was told to make, alike from either side. Catches a
// recorder whose transcripts the decoder no longer reads as meant.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "check/wire/wire_decode.h"
#include "tests/support/recorded_run.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_directory.h"
#include "transcript/transcript_text.h"

namespace {

using check::FaultKind;

// One loader run against boardsim and what both transcripts of it must decode to. The fault
// decides the expected exit code too, so a row can't ask for a clean decode of a failed run.
struct LiveRun {
  const char* name;
  const char* loader;
  std::vector<std::string> options;
  std::vector<std::string> boardOptions;
  check::WireLoader decodedLoader;
  // Stays Unknown in the flash loader's rows, which have no mode to tell.
  check::RamMode decodedMode;
  std::optional<FaultKind> fault;
  // Counted from 0 and compared only when a fault is set. Boardsim's options count commands from
  // 1, so "--result 5:0" is expected at command 4 and "--corrupt-echo 1:9" at command 0.
  std::size_t faultCommand;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in LiveRun's namespace;
// without it a failing row prints as raw bytes.
void PrintTo(const LiveRun& run, std::ostream* out) { *out << run.name; }

const LiveRun RUNS[] = {
    {"Praxwen",
     PRAXWEN_PATH,
     {},
     {},
     check::WireLoader::Flash,
     check::RamMode::Unknown,
     std::nullopt,
     0},
    {"VoskramSave",
     VOSKRAM_PATH,
     {"-Ms"},
     {},
     check::WireLoader::Ram,
     check::RamMode::Save,
     std::nullopt,
     0},
    {"VoskramFast",
     VOSKRAM_PATH,
     {"-Mf"},
     {},
     check::WireLoader::Ram,
     check::RamMode::Fast,
     std::nullopt,
     0},
    {"PraxwenStartRefused",
     PRAXWEN_PATH,
     {},
     {"--result", "5:0"},
     check::WireLoader::Flash,
     check::RamMode::Unknown,
     FaultKind::Refused,
     4},
    {"VoskramFastEchoError",
     VOSKRAM_PATH,
     {"-Mf"},
     {"--corrupt-echo", "1:9"},
     check::WireLoader::Ram,
     check::RamMode::Fast,
     FaultKind::EchoMismatch,
     0},
};

// A file that can't be opened gives an empty string; no failure is reported here.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

check::WireReport DecodeFile(const std::filesystem::path& path) {
  const auto parsed = transcript::ParseTranscript(ReadFile(path));
  // ASSERT macros can't be used in a function that returns a value, so the failure is recorded and
  // an empty report lets the caller go on.
  if (const auto* error = std::get_if<transcript::TranscriptError>(&parsed)) {
    ADD_FAILURE() << path << " line " << error->line << ": " << error->message;
    return {};
  }
  return check::DecodeWire(std::get<transcript::Transcript>(parsed));
}

class WireDecodeLive : public testing::TestWithParam<LiveRun> {};

TEST_P(WireDecodeLive, BothSidesOfARunDecodeAlike) {
  const LiveRun& run = GetParam();
  ScratchDirectory scratch;
  const ProgramResult result =
      RecordBothSides(scratch, WIRE_GOLDEN_DIR, run.loader, run.options, run.boardOptions);
  // The loader itself ends with 2 on a fault, unlike check::ExitCode, which gives 1 for a faulty
  // report.
  EXPECT_EQ(result.exitCode, run.fault ? 2 : 0) << result.standardOutput;

  const check::WireReport host = DecodeFile(scratch.Path() / "host.trace");
  const check::WireReport boardSide = DecodeFile(scratch.Path() / "board.trace");
  for (const check::WireReport* report : {&host, &boardSide}) {
    SCOPED_TRACE(report == &host ? "host" : "board");
    EXPECT_EQ(report->loader, run.decodedLoader);
    EXPECT_EQ(report->ramMode, run.decodedMode);
    EXPECT_EQ(report->commands.size(), host.commands.size());
    // Must be fatal: the lines below dereference the fault.
    ASSERT_EQ(report->fault.has_value(), run.fault.has_value())
        << (report->fault ? report->fault->what : "");
    if (!run.fault) continue;
    EXPECT_EQ(report->fault->kind, *run.fault) << report->fault->what;
    EXPECT_EQ(report->fault->command, run.faultCommand);
  }
  EXPECT_FALSE(host.cutShort);
  // The exit code written in the host's transcript has to match the one the process really
  // returned.
  EXPECT_EQ(host.exitCode, result.exitCode);
}

// The names become part of the test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Runs, WireDecodeLive, testing::ValuesIn(RUNS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
