// Both loaders over the native line: the POSIX driver on boardsim's
// pseudo-terminal (boardsim --pty), with the modem lines that a
// pseudo-terminal lacks given to the loader by the test library
// (tests/support/modem_lines_preload.cpp). Each row is a main path of a
// loader or a fault of the board, checked in what the loader prints, its exit
// code and boardsim's report: the rate changes of the sync pairs, the RTS
// pulse, the CTS looks, flow control, the echo loop at 115200, and the line
// left with flow control off and RTS dropped.
//
// Its wine variant runs the Windows programs' comm driver on the same
// pseudo-terminal, which the wine prefix names as a COM port: wine's comm
// layer turns the driver's calls into the same termios calls and modem-line
// ioctls, which the test library answers in wine's process.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/lane_texts.h"
#include "tests/support/modem_lines_environment.h"
#include "tests/support/wine_com_link.h"

namespace {

using namespace std::chrono_literals;

// One record of two words at 0x1000, started there: the flash loader's
// commands are the header (command-phase bytes 1 to 13), the data block (14
// to 29), the start address, the completion and the start; the RAM loader's
// the data block (1 to 16) and the start block.
const std::array<std::string, 4> PROGRAM = LaneTexts({{0x1000, {0x44332211, 0x88776655}}}, 0x1000);

const std::string STARTED = "\nDEMO Started At Address 00001000(HEX)\n";

const std::vector<std::string> PRAXWEN{PRAXWEN_PATH, "DEMO"};
const std::vector<std::string> VOSKRAM_SAVE{VOSKRAM_PATH, "DEMO", "-Ms"};
const std::vector<std::string> VOSKRAM_FAST{VOSKRAM_PATH, "DEMO", "-Mf"};

struct NativeLineRow {
  std::string name;
  std::vector<std::string> loader;  // the program, then its arguments
  std::vector<std::string> boardOptions;
  int exitCode;
  std::string message;  // an exact part of what the loader prints
  std::function<void(const nlohmann::json& report)> checkReport;
  std::string notUnderWine{};  // why the Windows programs skip the row
};

void ExpectStoredAt115200(const nlohmann::json& report) {
  EXPECT_TRUE(report["flash"]["stored"]);
  EXPECT_EQ(report["finalHostRate"], 115200);
  EXPECT_EQ(report["wakePulses"], 1);
  ExpectLineLeftSane(report);
}

void ExpectRamStarted(const nlohmann::json& report) {
  EXPECT_EQ(report["ram"]["image"],
            nlohmann::json::parse(R"([{"address": 16384, "bytes": "11 22 33 44 55 66 77 88"}])"));
  EXPECT_TRUE(report["ram"]["started"]);
  ExpectLineLeftSane(report);
}

std::vector<NativeLineRow> Rows() {
  return {
      {"Praxwen",
       PRAXWEN,
       {},
       0,
       STARTED,
       [](const nlohmann::json& report) {
         EXPECT_EQ(report["fromHost"],
                   "7F 7F "
                   "00 44 45 4D 4F 00 15 03 63 0E 05 09 01 "
                   "02 00 10 01 00 00 10 00 44 33 22 11 88 77 66 55 "
                   "01 00 00 10 00 03 04 0C");
         ExpectStoredAt115200(report);
       }},
      {"VoskramSave", VOSKRAM_SAVE, {}, 0, STARTED, ExpectRamStarted},
      {"VoskramFast", VOSKRAM_FAST, {}, 0, STARTED, ExpectRamStarted},
      // The first two pairs at 115200 go unanswered; the third at 38400 is.
      {"BoardAt38400",
       {PRAXWEN_PATH, "DEMO", "-I"},
       {"--rate", "38400"},
       0,
       "With 38400 Baud\nTarget Connected In",
       [](const nlohmann::json& report) {
         EXPECT_EQ(report["finalHostRate"], 38400);
         EXPECT_EQ(report["syncPairsAnswered"], 1);
         EXPECT_TRUE(report["flash"]["stored"]);
         ExpectLineLeftSane(report);
       }},
      // CTS dropped for 300 ms in the data block: the loader's bytes wait
      // and the load goes on.
      {"CtsDropsAndRises",
       PRAXWEN,
       {"--cts-hold", "20:300"},
       0,
       STARTED,
       [](const nlohmann::json& report) {
         std::vector<bool> levels;
         for (const auto& edge : report["ctsEdges"]) levels.push_back(edge["active"]);
         EXPECT_EQ(levels, (std::vector<bool>{true, false, true}));
         EXPECT_EQ(report["receivedWhileCtsInactive"], 0);
         ExpectStoredAt115200(report);
       }},
      {"WrongEcho",
       VOSKRAM_SAVE,
       {"--corrupt-echo", "1:5"},
       2,
       "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x80\n",
       ExpectLineLeftSane},
      {"BoardFallsSilent",
       PRAXWEN,
       {"--silent-from", "20"},
       2,
       NO_ANSWER + NO_ANSWER,
       ExpectLineLeftSane},
      // boardsim closes its end in the data block: the loader's read finds
      // the line hung up, as an unplugged adapter's.
      {"Unplugged",
       PRAXWEN,
       {"--disconnect-at", "20"},
       2,
       "ReceiveWait(): Communiction Error: 5",
       [](const nlohmann::json& report) { EXPECT_TRUE(report["disconnected"]); },
       "wine's comm layer reads a hung-up pseudo-terminal as a read that timed out and fails "
       "the next write with its own error 21, where Windows fails an unplugged adapter's calls "
       "with its driver's code: there is no Windows ending to compare with"},
  };
}

void PrintTo(const NativeLineRow& row, std::ostream* out) { *out << row.name; }

class NativeLine : public testing::TestWithParam<NativeLineRow> {};

TEST_P(NativeLine, RunEndsAsItShouldAndTheBoardSawIt) {
  const NativeLineRow& row = GetParam();
  BoardsimProcess board(BoardsimProcess::OnPseudoTerminal{}, row.boardOptions);
  LoaderRun run(board, row.loader.front());
  std::optional<WineComLink> comPort;
  if (IsWindowsProgram(run.Program())) {
    if (!row.notUnderWine.empty()) GTEST_SKIP() << row.notUnderWine;
    comPort.emplace(board.Url());
    run.ReachBoardAt(comPort->Name());
  }
  run.WriteProgram("DEMO", PROGRAM);
  run.WriteSettings("PORT=COM1\r\nBAUD=115200\r\n");
  const ProgramResult result = run.RunAs({.arguments = {row.loader.begin() + 1, row.loader.end()},
                                          .environment = ModemLinesEnvironment(board.Url()),
                                          .timeLimit = 15s});

  EXPECT_FALSE(result.timedOut) << result.standardOutput;
  EXPECT_EQ(result.exitCode, row.exitCode) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find(row.message), std::string::npos) << result.standardOutput;
  const nlohmann::json reports = board.WaitForReports(1);
  ASSERT_EQ(reports.size(), 1u) << board.Output();
  row.checkReport(reports.at(0));
}

INSTANTIATE_TEST_SUITE_P(, NativeLine, testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
