// One ending, one name: for every way boardsim can make a run fail, a
// --timeout in each wait, a key before and after the board answered, a
// signal and a port that cannot be opened, the loader's result file
// (--result) and `c6xcheck wire --json` of the same run's transcript
// (C6X_TRACE) name the fault with the same kind, and the kind expected.
// One CTest test per row, each with a boardsim of its own, unpaced unless
// the row paces it.
//
// The program: one record of two words at 0x1000, started there. The flash
// loader's commands are the header (command-phase bytes 1 to 13), the data
// block (14 to 29), the start address (30 to 34), the completion (35) and the
// start (36), then the closing byte (37); the RAM loader's the data block (1
// to 16) and the start block (17 to 21), then the confirmation (22).

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using std::chrono::milliseconds;

enum class Loader { Praxwen, VoskramSave, VoskramFast };

struct EndingRow {
  std::string ending;  // the row's name
  Loader loader;
  std::vector<std::string> boardOptions;
  std::string kind;  // as both name it; "" for a run that loaded
  std::vector<std::string> options{};
  std::optional<milliseconds> keyAfter{};  // a key, that long after the start
  std::string signalAt{};                  // SIGTERM once the console shows this
  bool twentyRecords = false;              // a longer program than the usual one
};

const std::array<std::string, 4> PROGRAM = LaneTexts({{0x1000, {0x44332211, 0x88776655}}}, 0x1000);

std::vector<EndingRow> EndingRows() {
  const Loader p = Loader::Praxwen, s = Loader::VoskramSave, f = Loader::VoskramFast;
  std::vector<EndingRow> rows;
  const auto every = [&rows](EndingRow row) {
    for (const Loader loader : {Loader::Praxwen, Loader::VoskramSave, Loader::VoskramFast}) {
      row.loader = loader;
      rows.push_back(row);
    }
  };

  // A run that loads names no fault in either.
  every({"Loaded", p, {}, ""});

  // The connection: a key before the board answered gives it up, a
  // --timeout ends the CTS wait or the sync pairs.
  every({"KeyInTheCtsWait", p, {"--cts-never-ready"}, "no_connection", {}, 1000ms});
  every({"KeyWhileCtsIgnoresThePulse",
         p,
         {"--cts-active-at-start", "--cts-never-drops"},
         "no_connection",
         {},
         1000ms});
  every({"KeyInTheSyncPairs", p, {"--answer-from-pair", "1000000"}, "no_connection", {}, 1000ms});
  every({"TimeOutInTheCtsWait", p, {"--cts-never-ready"}, "timed_out", {"--timeout=1"}});
  every({"TimeOutInTheSyncPairs",
         p,
         {"--answer-from-pair", "1000000"},
         "timed_out",
         {"--timeout=1"}});

  // The flash board's busy bytes: a key then stops a connected run, a
  // --timeout ends the wait.
  rows.push_back({"KeyInTheBusyBytes",
                  p,
                  {"--busy-bytes", "100", "--busy-interval", "200"},
                  "interrupted",
                  {},
                  1500ms});
  rows.push_back({"TimeOutInTheBusyBytes",
                  p,
                  {"--busy-bytes", "100", "--busy-interval", "200"},
                  "timed_out",
                  {"--timeout=1"}});
  rows.push_back({"BusyLongerThanAReadTimeOut",
                  p,
                  {"--busy-bytes", "1", "--busy-interval", "2500"},
                  "silence"});

  // Signals: in the CTS wait, and in a paced download.
  every({"SigtermInTheCtsWait", p, {"--cts-never-ready"}, "interrupted", {}, {}, "*"});
  every({"SigtermInTheDownload",
         p,
         {"--pace"},
         "interrupted",
         {},
         {},
         "Writing Target Address",
         true});

  // What the board answers wrong.
  rows.push_back({"GarbageBeyondTheDrain", p, {"--garbage-after-sync", "2000"}, "echo_mismatch"});
  rows.push_back({"GarbageBeyondTheDrain", s, {"--garbage-after-sync", "2000"}, "echo_mismatch"});
  rows.push_back({"GarbageBeyondTheDrain", f, {"--garbage-after-sync", "2000"}, "echo_mismatch"});
  rows.push_back({"ExtraSyncBytes", s, {"--extra-sync-bytes", "3"}, "echo_mismatch"});
  rows.push_back({"ExtraSyncBytes", f, {"--extra-sync-bytes", "3"}, "echo_mismatch"});
  rows.push_back({"CorruptEcho", p, {"--corrupt-echo", "2:5"}, "echo_mismatch"});
  rows.push_back({"CorruptEcho", s, {"--corrupt-echo", "1:5"}, "echo_mismatch"});
  rows.push_back({"CorruptEcho", f, {"--corrupt-echo", "1:5"}, "echo_mismatch"});
  rows.push_back({"WrongChecksum", p, {"--wrong-checksum", "2"}, "wrong_checksum"});
  rows.push_back({"WrongChecksum", s, {"--wrong-checksum", "1"}, "wrong_checksum"});
  rows.push_back({"WrongChecksum", f, {"--wrong-checksum", "1"}, "wrong_checksum"});
  rows.push_back({"FlashFull", p, {"--flash-capacity", "4"}, "refused"});
  rows.push_back({"NameStoredAlready", p, {"--stored-program", "DEMO"}, "refused"});
  rows.push_back({"SixtyThreeProgramsStored", p, {"--stored-programs", "63"}, "refused"});
  rows.push_back({"StartAddressRefused", p, {"--result", "3:0"}, "refused"});

  // Silence: in the data block, and CTS held inactive longer than a read
  // time-out.
  rows.push_back({"SilentInTheDataBlock", p, {"--silent-from", "20"}, "silence"});
  rows.push_back({"SilentInTheDataBlock", s, {"--silent-from", "10"}, "silence"});
  rows.push_back({"SilentInTheDataBlock", f, {"--silent-from", "10"}, "silence"});
  rows.push_back({"CtsHeldTooLong", p, {"--cts-hold", "20:3000"}, "silence"});
  rows.push_back({"CtsHeldTooLong", s, {"--cts-hold", "5:3000"}, "silence"});
  rows.push_back({"CtsHeldTooLong", f, {"--cts-hold", "5:3000"}, "silence"});

  // The board drops the connection: at the first command byte, in the data
  // block, at the flash loader's completion, start and closing byte (its
  // flow control then fails to switch off), at the RAM loader's start
  // block and confirmation.
  const auto hangUp = [&rows](Loader loader, int at) {
    rows.push_back({"HangUpAtByte" + std::to_string(at),
                    loader,
                    {"--disconnect-at", std::to_string(at)},
                    "hangup"});
  };
  for (const int at : {1, 20, 35, 36, 37}) hangUp(p, at);
  for (const int at : {1, 10, 17, 22}) hangUp(s, at);
  for (const int at : {1, 10, 17, 22}) hangUp(f, at);

  // A port that cannot be opened.
  every({"PortMissing", p, {}, "port", {"--port=/nonexistent/ttyUSB9"}});
  return rows;
}

std::filesystem::path ProgramOf(Loader loader) {
  return loader == Loader::Praxwen ? PRAXWEN_PATH : VOSKRAM_PATH;
}

std::vector<std::string> ArgumentsOf(const EndingRow& row) {
  std::vector<std::string> arguments{"DEMO"};
  if (row.loader == Loader::VoskramSave) arguments.push_back("-Ms");
  if (row.loader == Loader::VoskramFast) arguments.push_back("-Mf");
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  arguments.push_back("--result=result.json");
  return arguments;
}

std::string NameOf(const EndingRow& row) {
  switch (row.loader) {
    case Loader::Praxwen: return "Praxwen_" + row.ending;
    case Loader::VoskramSave: return "VoskramMs_" + row.ending;
    case Loader::VoskramFast: return "VoskramMf_" + row.ending;
  }
  return row.ending;
}

void PrintTo(const EndingRow& row, std::ostream* out) { *out << NameOf(row); }

json ReadJson(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  return json::parse(text, nullptr, false);
}

// The kind a document's fault names, "" for none.
std::string KindOf(const json& document) {
  const json& fault = document.value("fault", json());
  return fault.is_object() ? fault.value("kind", std::string("?")) : "";
}

class SameEnding : public testing::TestWithParam<EndingRow> {};

TEST_P(SameEnding, ResultFileAndTranscriptNameItAlike) {
  const EndingRow& row = GetParam();
  BoardsimProcess board(row.boardOptions);
  LoaderRun run(board, ProgramOf(row.loader));
  run.WriteProgram("DEMO", row.twentyRecords ? TwentyRecords() : PROGRAM);

  bool signalled = false;
  ProgramLaunch launch{.arguments = ArgumentsOf(row),
                       .environment = {{"C6X_TRACE", "wire.trace"}},
                       .timeLimit = 20s};
  if (row.keyAfter) {
    launch.standardInput = "x";
    launch.inputDelay = *row.keyAfter;
  }
  if (!row.signalAt.empty()) launch.onOutput = SignalWhenShown(row.signalAt, SIGTERM, signalled);
  const ProgramResult loader = run.RunAs(launch);
  ASSERT_FALSE(loader.timedOut) << loader.standardOutput;
  EXPECT_EQ(loader.exitCode, row.kind.empty() ? 0 : 2) << loader.standardOutput;
  EXPECT_EQ(signalled, !row.signalAt.empty()) << loader.standardOutput;

  const ProgramResult decoded =
      RunProgram({.program = C6XCHECK_PATH,
                  .arguments = {"wire", (run.Directory() / "wire.trace").string(), "--json"}});
  const json transcript = json::parse(decoded.standardOutput, nullptr, false);
  ASSERT_TRUE(transcript.is_object()) << decoded.standardOutput << decoded.standardError;
  const json result = ReadJson(run.Directory() / "result.json");
  ASSERT_TRUE(result.is_object()) << loader.standardOutput;

  EXPECT_EQ(KindOf(result), KindOf(transcript))
      << "result: " << result.dump() << "\ntranscript's fault: " << transcript["fault"].dump();
  EXPECT_EQ(KindOf(result), row.kind) << result.dump();
  EXPECT_EQ(KindOf(transcript), row.kind) << transcript["fault"].dump();
  // The loader ended the run itself: its transcript is complete.
  EXPECT_EQ(transcript["cut_short"], false);
  EXPECT_EQ(decoded.exitCode, row.kind.empty() ? 0 : 1) << decoded.standardError;
}

INSTANTIATE_TEST_SUITE_P(, SameEnding, testing::ValuesIn(EndingRows()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
