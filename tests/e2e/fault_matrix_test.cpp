// Every fault boardsim can show, against each loader it concerns: how the
// run ends (exit code), what the user sees (an exact part of the console),
// how soon (from the loader's start, within the row's bound), and how the
// line is left (flow control off and RTS dropped, as boardsim saw it last).
// One row per fault and loader, each with a boardsim of its own, unpaced.
// The busy bytes, the flash file system and the result codes concern the
// flash loader only: the RAM loader has no completion and no results.
//
// The program: one record of two words at 0x1000, started there. The flash
// loader's commands are the header (command-phase bytes 1 to 13), the data
// block (14 to 29), the start address (30 to 34), the completion (35) and the
// start (36), then the closing byte (37); the RAM loader's the data block (1
// to 16) and the start block (17 to 21), then the confirmation (22).

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/lane_texts.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

enum class Loader { Praxwen, VoskramSave, VoskramFast };

struct FaultRow {
  std::string fault;  // what goes wrong, as the row's name
  Loader loader;
  std::vector<std::string> boardOptions;
  int exitCode;
  std::string message;  // an exact part of what the loader prints
  milliseconds bound;   // the run ends within this
  // A key ends a wait that the fault makes endless; it comes this long
  // after the start.
  std::optional<milliseconds> keyAfter{};
  // The board drops the line: its last state is the one at the drop, and
  // nothing the loader does afterwards reaches it.
  bool hangUp = false;
};

const std::array<std::string, 4> PROGRAM = LaneTexts({{0x1000, {0x44332211, 0x88776655}}}, 0x1000);

const std::string STARTED = "\nDEMO Started At Address 00001000(HEX)\n";
// The CTS wait until the key: its first "*" comes after 81 looks at CTS,
// which a busy machine may not make before the key, so none is asked for.
const std::string WAITING_FOR_CTS = "Loading File: DEMO.X3\n";
const std::string NOT_STARTED = "\nERROR: TARGET PROGRAM NOT STARTED\n";
const std::string ADVICE = "Please Try Again With Security Option: \"VOSKRAM <NAME> -Ms\"\n\n";

std::string SaveModeEcho(const std::string& sent, const std::string& received) {
  return "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:" + sent + " RECEIVED DATA:" + received + "\n";
}
std::string FastModeEcho(const std::string& sent, const std::string& received) {
  return "\nERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:" + sent + " RECEIVED DATA:" + received +
         "\n\n" + ADVICE;
}

std::vector<FaultRow> FaultRows() {
  const Loader p = Loader::Praxwen, s = Loader::VoskramSave, f = Loader::VoskramFast;
  std::vector<FaultRow> rows;
  // A fault that ends every loader's run alike.
  const auto every = [&rows](const std::string& fault, const std::vector<std::string>& options,
                             int exitCode, const std::string& message, milliseconds bound,
                             std::optional<milliseconds> keyAfter = std::nullopt) {
    for (const Loader loader : {Loader::Praxwen, Loader::VoskramSave, Loader::VoskramFast})
      rows.push_back({fault, loader, options, exitCode, message, bound, keyAfter});
  };
  const auto one = [&rows](Loader loader, const std::string& fault,
                           const std::vector<std::string>& options, int exitCode,
                           const std::string& message, milliseconds bound) {
    rows.push_back({fault, loader, options, exitCode, message, bound});
  };

  // The wake-up and the sync.
  every("OtherRate", {"--rate", "38400"}, 0, STARTED, 4s);
  every("SlowCts", {"--cts-delay", "1500"}, 0, STARTED, 5s);
  every("CtsActiveAtStart", {"--cts-active-at-start"}, 0, STARTED, 3s);
  every("CtsDropsLateAtThePulse", {"--cts-active-at-start", "--cts-drop-delay", "100"}, 0, STARTED,
        3s);
  every("CtsActiveAndDeafToThePulse", {"--cts-active-at-start", "--cts-never-drops"}, 2,
        WAITING_FOR_CTS, 4s, 1000ms);
  every("CtsNeverReady", {"--cts-never-ready"}, 2, WAITING_FOR_CTS, 4s, 1000ms);
  every("SyncAnsweredFromTheThirdPair", {"--answer-from-pair", "3"}, 0, STARTED, 3s);
  every("EarlierPairsAnsweredWrong", {"--answer-from-pair", "3", "--other-answer", "0x55"}, 0,
        STARTED, 3s);
  // Nothing after the lane files: the sync pairs go on until the key.
  every("SyncNeverAnswered", {"--answer-from-pair", "1000000"}, 2, "Loading File: DEMO.X3\n", 4s,
        1000ms);
  every("GarbageAfterTheSync", {"--garbage-after-sync", "300"}, 0, STARTED, 3s);
  // The drain after the connection drops at most 1000 bytes; which garbage
  // byte comes first after it depends on how many had come by then.
  const std::string garbageEcho = "TRANSMITTED DATA:0x00 RECEIVED DATA:0x";
  one(p, "GarbageBeyondTheDrain", {"--garbage-after-sync", "2000"}, 2,
      "\nERROR AT RECEIVED ECHO: " + garbageEcho, 3s);
  one(s, "GarbageBeyondTheDrain", {"--garbage-after-sync", "2000"}, 2,
      "\nERROR AT RECEIVED ECHO: " + garbageEcho, 3s);
  one(f, "GarbageBeyondTheDrain", {"--garbage-after-sync", "2000"}, 2,
      "\nERROR AT RECEIVED ECHO: \n\n" + garbageEcho, 3s);
  // Only the flash loader skips 0x7F before its first echo; to the RAM
  // loader they are wrong echoes.
  one(p, "ExtraSyncBytes", {"--extra-sync-bytes", "3"}, 0, STARTED, 3s);
  one(s, "ExtraSyncBytes", {"--extra-sync-bytes", "3"}, 2, SaveModeEcho("0x00", "0x7f"), 3s);
  one(f, "ExtraSyncBytes", {"--extra-sync-bytes", "3"}, 2, FastModeEcho("0x00", "0x7f"), 3s);

  // The flash loader's completion and file system.
  one(p, "ManyBusyBytes", {"--busy-bytes", "50"}, 0, STARTED, 3s);
  one(p, "SlowBusyBytes", {"--busy-bytes", "3", "--busy-interval", "500"}, 0, STARTED, 5s);
  // The start command then finds the late busy byte in place of its echo.
  one(p, "BusyLongerThanAReadTimeOut", {"--busy-bytes", "1", "--busy-interval", "2500"}, 2,
      NO_ANSWER + SaveModeEcho("0x04", "0xff"), 6s);
  one(p, "FlashFull", {"--flash-capacity", "4"}, 2, "\nTarget Flash Memory Full\n" + NOT_STARTED,
      3s);
  one(p, "NameStoredAlready", {"--stored-program", "DEMO"}, 2,
      "\nFilename DEMO Already Exists On Target\n", 3s);
  one(p, "SixtyThreeProgramsStored", {"--stored-programs", "63"}, 2,
      "\nMore Than 63 Programs Present In Flash\n" + NOT_STARTED, 3s);
  one(p, "StartAddressRefused", {"--result", "3:0"}, 2,
      "\n\nERROR: PROGRAM START ADDRESS WAS NOT CORRECTLY\n\n" + NOT_STARTED, 3s);

  // The data block's fifth echo wrong, its checksum wrong. The board takes
  // the flash loader's start command for data and stays silent; after a
  // wrong checksum that command finds the result in place of its echo.
  one(p, "CorruptEcho", {"--corrupt-echo", "2:5"}, 2,
      SaveModeEcho("0x00", "0x80") + "\n" + NO_ANSWER, 5s);
  one(s, "CorruptEcho", {"--corrupt-echo", "1:5"}, 2, SaveModeEcho("0x00", "0x80") + "\n", 3s);
  one(f, "CorruptEcho", {"--corrupt-echo", "1:5"}, 2, FastModeEcho("0x00", "0x80"), 3s);
  one(p, "WrongChecksum", {"--wrong-checksum", "2"}, 2,
      "\n\nTARGET COMMUNICATION CHECKSUM ERROR\n\n" + SaveModeEcho("0x04", "0x01"), 3s);
  one(s, "WrongChecksum", {"--wrong-checksum", "1"}, 2, "\nTARGET COMMUNICATION CHECKSUM ERROR",
      3s);
  one(f, "WrongChecksum", {"--wrong-checksum", "1"}, 2, "\nTARGET COMMUNICATION CHECKSUM ERROR",
      3s);

  // Silence in the data block: one read time-out, two for the flash loader,
  // whose start command goes unanswered too.
  one(p, "SilentInTheDataBlock", {"--silent-from", "20"}, 2, NO_ANSWER + NO_ANSWER, 7s);
  one(s, "SilentInTheDataBlock", {"--silent-from", "10"}, 2, NO_ANSWER, 5s);
  one(f, "SilentInTheDataBlock", {"--silent-from", "10"}, 2, FastModeEcho("0x33", "NONE"), 5s);

  // Hang-ups: at the first command byte, in the data block, at the flash
  // loader's completion and start and on its closing byte (the program has
  // started then), at the RAM loader's start block and its confirmation.
  const auto hangUp = [&rows](Loader loader, int at, const std::string& message) {
    rows.push_back({"HangUpAtByte" + std::to_string(at),
                    loader,
                    {"--disconnect-at", std::to_string(at)},
                    2,
                    message,
                    3s,
                    std::nullopt,
                    true});
  };
  const std::string closed = " closed the connection\n\n";
  for (const int at : {1, 20, 35, 36})
    hangUp(p, at, closed + "ReceiveWait(): Communiction Error: ");
  hangUp(p, 37, closed + "EnableAuto_RTS_CTS() Failed: ");
  for (const int at : {1, 10, 17}) hangUp(s, at, closed + "ReceiveWait(): Communiction Error: ");
  hangUp(s, 22, closed + "EnableAuto_RTS_CTS() Failed: ");
  for (const int at : {1, 10}) hangUp(f, at, closed + "ReceiveBlock(): Communiction Error: ");
  hangUp(f, 17, closed + "ReceiveWait(): Communiction Error: ");
  hangUp(f, 22, closed + "EnableAuto_RTS_CTS() Failed: ");

  // CTS dropped in the data block: for less than a read time-out the run
  // goes on, for longer an echo is missing.
  one(p, "CtsHeldBriefly", {"--cts-hold", "20:300"}, 0, STARTED, 3s);
  one(s, "CtsHeldBriefly", {"--cts-hold", "5:300"}, 0, STARTED, 3s);
  one(f, "CtsHeldBriefly", {"--cts-hold", "5:300"}, 0, STARTED, 3s);
  one(p, "CtsHeldTooLong", {"--cts-hold", "20:3000"}, 2, NO_ANSWER + SaveModeEcho("0x04", "0x00"),
      6s);
  one(s, "CtsHeldTooLong", {"--cts-hold", "5:3000"}, 2, NO_ANSWER, 5s);
  one(f, "CtsHeldTooLong", {"--cts-hold", "5:3000"}, 2, FastModeEcho("0x00", "NONE"), 5s);

  // Wire timing, and servers that answer less than boardsim does.
  every("Paced", {"--pace", "--turnaround-us", "50"}, 0, STARTED, 3s);
  every("MasksUnanswered", {"--quirk-no-mask-reply"}, 0, STARTED, 3s);
  every("ModemStateSampled", {"--quirk-modem-sampling", "1000"}, 0, STARTED, 4s);
  every("PurgesUnanswered", {"--quirk-no-purge-reply"}, 0,
        " does not confirm purges\n\nConnected To Target\n", 7s);
  return rows;
}

std::filesystem::path ProgramOf(Loader loader) {
  return loader == Loader::Praxwen ? PRAXWEN_PATH : VOSKRAM_PATH;
}

std::vector<std::string> ArgumentsOf(Loader loader) {
  switch (loader) {
    case Loader::Praxwen: return {"DEMO"};
    case Loader::VoskramSave: return {"DEMO", "-Ms"};
    case Loader::VoskramFast: return {"DEMO", "-Mf"};
  }
  return {};
}

std::string NameOf(const FaultRow& row) {
  switch (row.loader) {
    case Loader::Praxwen: return "Praxwen_" + row.fault;
    case Loader::VoskramSave: return "VoskramMs_" + row.fault;
    case Loader::VoskramFast: return "VoskramMf_" + row.fault;
  }
  return row.fault;
}

void PrintTo(const FaultRow& row, std::ostream* out) { *out << NameOf(row); }

class FaultMatrix : public testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, RunEndsAsItShould) {
  const FaultRow& row = GetParam();
  BoardsimProcess board(row.boardOptions);
  LoaderRun run(board, ProgramOf(row.loader));
  run.WriteProgram("DEMO", PROGRAM);

  const auto started = std::chrono::steady_clock::now();
  const ProgramResult result =
      row.keyAfter ? run.RunPressingAKeyAfter(*row.keyAfter, ArgumentsOf(row.loader))
                   : run.Run(ArgumentsOf(row.loader), row.bound + 5s);
  const auto took =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);

  EXPECT_FALSE(result.timedOut) << result.standardOutput;
  EXPECT_EQ(result.exitCode, row.exitCode) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find(row.message), std::string::npos) << result.standardOutput;
  EXPECT_LT(took, row.bound) << took.count() << " ms";
  const nlohmann::json report = board.WaitForReports(1).at(0);
  if (row.hangUp) {
    EXPECT_TRUE(report["disconnected"]);
  } else {
    ExpectLineLeftSane(report);
  }
}

INSTANTIATE_TEST_SUITE_P(, FaultMatrix, testing::ValuesIn(FaultRows()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
