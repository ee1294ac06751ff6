// praxwen as a user runs it, against boardsim as a process over RFC 2217:
// started through a link in a scratch directory (so its settings file lands
// there), with COM1 naming the simulator. What is checked is what a user and
// the board notice: the console byte for byte (the banner's notice and the
// times by pattern), the exit code, the settings file, and the bytes and
// commands the simulator received.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/lane_texts.h"

namespace {

using namespace std::chrono_literals;

// The record at 0x1000 with the words 0x44332211 and 0x88776655, then the
// start address 0x1000: the commands header, data, start address, finish,
// start program.
const std::array<std::string, 4> SMALL_PROGRAM =
    LaneTexts({{0x1000, {0x44332211, 0x88776655}}}, 0x1000);

const std::string PRAXWEN = "Halvrid C6x DSP Family Flash-Loader For WIN-NT/2000 ";
const std::string PROGRESS = "\rWriting Target Address: 00001000(HEX)";

// The data of a stored program of the report, its blocks in order.
std::vector<std::uint8_t> StoredData(const nlohmann::json& program) {
  std::vector<std::uint8_t> data;
  for (const auto& block : program.at("blocks")) {
    const std::vector<std::uint8_t> payload = ReportBytes(block.at("payload"));
    data.insert(data.end(), payload.begin(), payload.end());
  }
  return data;
}

TEST(FlashRun, StoresTheProgramAndStartsIt) {
  BoardsimProcess board;
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO",
                   LaneTexts({{0x1000, {0x44332211, 0x88776655}}, {0x2000, {0x0A0B0C0D}}}, 0x1000));
  run.WriteSettings("PORT=COM1\r\nBAUD=115200\r\n");
  const ProgramResult result = run.Run({"DEMO"});

  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            ConsoleUpToConnection(PRAXWEN, "DEMO") + PROGRESS +
                "\rWriting Target Address: 00002000(HEX)"
                "\n32   20(HEX) Bytes Loaded\n"
                "\nDEMO Started At Address 00001000(HEX)\n"
                "\nDownload Time = <seconds> Seconds\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(run.SettingsUntouched());

  const nlohmann::json report = board.WaitForReports(1).at(0);
  // The sync pair, then every byte of every command as sent.
  EXPECT_EQ(report["fromHost"],
            "7F 7F "
            "00 44 45 4D 4F 00 15 03 63 0E 05 09 01 "
            "02 00 10 01 00 00 10 00 44 33 22 11 88 77 66 55 "
            "02 00 0C 01 00 00 20 00 0A 0B 0C 0D "
            "01 00 00 10 00 "
            "03 "
            "04 0C");
  EXPECT_EQ(CommandKinds(report),
            (std::vector<std::string>{"header", "data", "data", "start address", "finish",
                                      "start program"}));
  EXPECT_EQ(report["commands"][0]["checksum"], 0xBD);
  EXPECT_EQ(report["commands"][1]["checksum"], 0x87);
  EXPECT_EQ(report["commands"][3]["checksum"], 0x11);
  std::vector<int> results;
  for (const auto& command : report["commands"]) results.push_back(command["result"]);
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 4, 1}));
  const nlohmann::json& flash = report["flash"];
  EXPECT_EQ(flash["programName"], "DEMO");
  EXPECT_EQ(flash["date"], LANE_FILE_DATE);
  EXPECT_EQ(flash["startAddress"], 0x1000);
  EXPECT_EQ(flash["completionCode"], 4);
  EXPECT_TRUE(flash["stored"]);
  EXPECT_TRUE(flash["closingByteSeen"]);
  ExpectLineLeftSane(report);
}

TEST(FlashRun, BoardAtTheOtherRateIsFoundAndTheNewRateSaved) {
  BoardsimProcess board({"--rate", "38400"});
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO", SMALL_PROGRAM);
  run.WriteSettings("PORT=COM1\r\nBAUD=115200\r\n");
  const ProgramResult result = run.Run({"DEMO", "-I"});

  EXPECT_TRUE(std::regex_search(
      result.standardOutput,
      std::regex("(\nSent 0x7F Twice At Timestamp [0-9]+ With 115200 Baud){2}"
                 "\nSent 0x7F Twice At Timestamp [0-9]+ With 38400 Baud"
                 "\nTarget Connected In +[0-9]+ Milliseconds, 3 Attempt\\(s\\) Required\n"
                 "\nConnected To Target\n")))
      << result.standardOutput;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(run.Settings(), "PORT=COM1\r\nBAUD=38400\r\n");
  EXPECT_TRUE(board.WaitForReports(1).at(0)["flash"]["stored"]);
}

TEST(FlashRun, SrecCatProgramIsStoredAsItsImage) {
  BoardsimProcess board;
  LoaderRun run(board, PRAXWEN_PATH);
  run.CopyProgram("DEMO", ExamplesDirectory() / "demo");
  const ProgramResult result = run.Run({"DEMO"});
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;

  // The board stores each word with its .X3 byte first: the image's bytes in
  // groups of four, each group reversed.
  std::string image =
      "Hello from praxwen! This little program was stored in the flash of the board.\n";
  image.append(2, '\0');
  std::vector<std::uint8_t> expected;
  for (std::size_t word = 0; word < image.size(); word += 4) {
    for (int lane = 3; lane >= 0; --lane) expected.push_back(image[word + lane]);
  }
  const nlohmann::json stored = board.WaitForReports(1).at(0)["flashFileSystem"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["name"], "DEMO");
  EXPECT_EQ(stored[0]["startAddress"], 0x1000);
  EXPECT_EQ(StoredData(stored[0]), expected);
}

TEST(FlashRun, SecondRunOfTheSameNameIsRefusedAndStartsTheStoredProgram) {
  BoardsimProcess board;
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO", SMALL_PROGRAM);
  ASSERT_EQ(run.Run({"DEMO"}).exitCode, 0);

  const ProgramResult second = run.Run({"DEMO"});
  EXPECT_EQ(NormalizedConsole(second.standardOutput),
            ConsoleUpToConnection(PRAXWEN, "DEMO") + "Filename DEMO Already Exists On Target\n");
  EXPECT_EQ(second.exitCode, 2);
  const nlohmann::json report = board.WaitForReports(2).at(1);
  EXPECT_EQ(CommandKinds(report), (std::vector<std::string>{"header", "start program"}));
  EXPECT_EQ(report["commands"][0]["result"], 0);
  EXPECT_TRUE(report["flash"]["closingByteSeen"]);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> boardOptions;
  std::string console;  // what follows "Connected To Target"
  // The commands the board decoded, in order, and whether the closing byte
  // came after the start command.
  std::vector<std::string> commands;
  bool closingByteSeen;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class FlashRunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FlashRunFailure, PrintsItsMessageAndEndsWithExitCode2) {
  const FailureCase& failure = GetParam();
  BoardsimProcess board(failure.boardOptions);
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO", SMALL_PROGRAM);
  const ProgramResult result = run.Run({"DEMO"}, 8s);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            ConsoleUpToConnection(PRAXWEN, "DEMO") + failure.console);
  EXPECT_EQ(result.exitCode, 2);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(CommandKinds(report), failure.commands);
  EXPECT_EQ(report["flash"]["closingByteSeen"], failure.closingByteSeen);
  ExpectLineLeftSane(report);
}

// The simulated board starts only a program that it has stored under the
// header's name: after a failure before the completion it refuses the start.
const std::string NOT_STARTED = "\nERROR: TARGET PROGRAM NOT STARTED\n";
const std::vector<std::string> THROUGH_START{"header", "data", "start address", "finish",
                                             "start program"};

// The board's options count commands from 1: header, data, start address,
// finish, start program.
const std::string LOADED = PROGRESS + "\n20   14(HEX) Bytes Loaded\n";

FailureCase Completion(const char* name, const char* code, const std::string& message) {
  return {name,
          {"--result", std::string("4:") + code},
          LOADED + message + NOT_STARTED,
          THROUGH_START,
          false};
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlashRunFailure,
    ::testing::Values(
        FailureCase{"FlashFull",
                    {"--flash-capacity", "4"},
                    PROGRESS + "\nTarget Flash Memory Full\n" + NOT_STARTED,
                    {"header", "data", "start program"},
                    false},
        FailureCase{
            "StartAddressRefused",
            {"--result", "3:0"},
            PROGRESS + "\n\nERROR: PROGRAM START ADDRESS WAS NOT CORRECTLY\n\n" + NOT_STARTED,
            {"header", "data", "start address", "start program"},
            false},
        FailureCase{"UnknownHeaderResult",
                    {"--result", "1:2"},
                    "\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n" + NOT_STARTED,
                    {"header", "start program"},
                    false},
        FailureCase{"UnknownDataResult",
                    {"--result", "2:7"},
                    PROGRESS + "\n\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n" + NOT_STARTED,
                    {"header", "data", "start program"},
                    false},
        FailureCase{"UnknownStartAddressResult",
                    {"--result", "3:9"},
                    PROGRESS + "\n\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n" + NOT_STARTED,
                    {"header", "data", "start address", "start program"},
                    false},
        // After a wrong checksum the board still sends its result byte; the
        // start command finds it in place of its echo.
        FailureCase{"HeaderChecksum",
                    {"--wrong-checksum", "1"},
                    "\nTARGET COMMUNICATION CHECKSUM ERROR"
                    "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x04 RECEIVED DATA:0x01\n",
                    {"header", "start program"},
                    false},
        FailureCase{"DataChecksum",
                    {"--wrong-checksum", "2"},
                    PROGRESS +
                        "\n\nTARGET COMMUNICATION CHECKSUM ERROR\n\n"
                        "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x04 RECEIVED DATA:0x01\n",
                    {"header", "data", "start program"},
                    false},
        // The board takes the start command's byte for the next byte of the
        // start-address block and waits for the rest of it.
        FailureCase{"StartAddressEcho",
                    {"--corrupt-echo", "3:2"},
                    PROGRESS +
                        "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x80\n\n" +
                        NO_ANSWER,
                    {"header", "data", "start address"},
                    false},
        Completion("BadStartDownload", "0",
                   "\nERROR: PREVIOUS START DOWNLOAD PROTOCOL WAS NOT CORRECTLY\n\n"),
        Completion("BadStartAddress", "1",
                   "\nERROR: PREVIOUS LOAD START ADDRESS PROTOCOL WAS NOT CORRECTLY\n\n"),
        Completion("BadLoadData", "2", "\nERROR: LOAD DATA PROTOCOL WAS NOT CORRECTLY\n\n"),
        Completion("TooManyPrograms", "3", "More Than 63 Programs Present In Flash\n"),
        Completion("UnknownCompletionCode", "254",
                   "\nERROR: UNKNOWN RESULT CODE 0xfe RECEIVED\n\n"),
        // The start command's own failures end the run at once.
        FailureCase{"StartEcho",
                    {"--corrupt-echo", "5:1"},
                    LOADED + "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x04 RECEIVED DATA:0x84\n",
                    THROUGH_START,
                    false},
        FailureCase{"StartChecksum",
                    {"--wrong-checksum", "5"},
                    LOADED + "\nCHECKSUM ERROR: Checksum: 04   ReceivedChecksum: 05 \n",
                    THROUGH_START,
                    false},
        FailureCase{"NotStarted", {"--result", "5:0"}, LOADED + NOT_STARTED, THROUGH_START, false},
        FailureCase{"UnknownStartResult",
                    {"--result", "5:2"},
                    LOADED + "\nERROR: UNKNOWN RESULT CODE RECEIVED\n",
                    THROUGH_START,
                    false},
        // A board that falls silent: the no-answer message, then the start
        // command, which gets no answer either; the run ends within two read
        // time-outs.
        FailureCase{"SilentFromTheHeader",
                    {"--silent-from", "1"},
                    NO_ANSWER + NO_ANSWER,
                    {"header"},
                    false},
        FailureCase{"SilentInADataBlock",
                    {"--silent-from", "20"},
                    PROGRESS + NO_ANSWER + NO_ANSWER,
                    {"header", "data"},
                    false},
        FailureCase{"SilentAtTheCompletion",
                    {"--silent-from", "35"},
                    LOADED + NO_ANSWER + NO_ANSWER,
                    THROUGH_START,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashRun, LaneFormatErrorDuringTheDownloadSendsTheStartCommand) {
  BoardsimProcess board;
  LoaderRun run(board, PRAXWEN_PATH);
  std::array<std::string, 4> lanes =
      LaneTexts({{0x1000, {0x44332211, 0x88776655}}, {0x2000, {1}}}, 0x1000);
  lanes[2][lanes[2].find('\n') + 1] = '#';  // the .X2 lane's second record has no "%"
  run.WriteProgram("DEMO", lanes);
  const ProgramResult result = run.Run({"DEMO"});

  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            ConsoleUpToConnection(PRAXWEN, "DEMO") + PROGRESS +
                "ERROR: First Character In .X2 Line Must Always Be %\n" + NOT_STARTED);
  EXPECT_EQ(result.exitCode, 2);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(CommandKinds(report), (std::vector<std::string>{"header", "data", "start program"}));
}

// A board that never gets ready: the loader waits for CTS with a "*" now and
// then until a key ends the run, which switches flow control off and drops
// RTS on the way out and prints nothing more.
TEST(FlashRun, KeyEndsTheWaitForABoardThatNeverGetsReady) {
  BoardsimProcess board({"--cts-never-ready"});
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO", SMALL_PROGRAM);
  const ProgramResult result = run.RunPressingAKeyAfter(2000ms, {"DEMO"});

  ExpectOnlyStarsAfterTheLaneFiles(PRAXWEN, "DEMO", result.standardOutput);
  EXPECT_EQ(result.exitCode, 2);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(report["wakePulses"], 1);
  EXPECT_EQ(report["fromHost"], "");
  ExpectLineLeftSane(report);
}

}  // namespace
