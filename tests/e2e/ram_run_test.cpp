// voskram as a user runs it, against boardsim as a process over RFC 2217:
// the console byte for byte (the banner's notice and the times by pattern),
// the exit code, and what the simulated board received, answered and wrote
// into its memory.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"
#include "tests/support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;

const std::string VOSKRAM = "Halvrid C6x DSP Family Speed RAM-Loader For WIN-NT/2000 ";
// The example record: address 0x400, lane bytes 0x11 (.X0) to 0x44 (.X3).
const ProgramRecord EXAMPLE_RECORD{0x400, {0x44332211}};
const std::array<std::string, 4> EXAMPLE_PROGRAM = LaneTexts({EXAMPLE_RECORD}, 0x400);
const std::string PROGRESS = "\rWriting Target Address: 00000400(HEX)";
// Both sync bytes, the example block, the start block and its confirmation.
const std::string EXAMPLE_FROM_HOST = "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11 05 00 00 04 00 05";
const std::string ADVICE = "Please Try Again With Security Option: \"VOSKRAM <NAME> -Ms\"\n\n";

std::string Connected() { return ConsoleUpToConnection(VOSKRAM, "DEMO"); }

class RamRunInEitherMode : public ::testing::TestWithParam<const char*> {};

TEST_P(RamRunInEitherMode, LoadsTheProgramAndStartsIt) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", EXAMPLE_PROGRAM);
  const ProgramResult result = run.Run({"DEMO", GetParam()});

  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            Connected() + PROGRESS +
                "\n16   10(HEX) Bytes Loaded\n"
                "\nDEMO Started At Address 00000400(HEX)\n"
                "\nDownload Time = <seconds> Seconds\n");
  EXPECT_EQ(result.exitCode, 0);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(report["fromHost"], EXAMPLE_FROM_HOST);
  EXPECT_EQ(CommandKinds(report), (std::vector<std::string>{"ram data", "ram start"}));
  EXPECT_EQ(report["commands"][0]["checksum"], 0xBB);
  EXPECT_EQ(report["commands"][1]["checksum"], 0x09);
  const nlohmann::json& ram = report["ram"];
  // Word address 0x400 is byte address 0x1000; the word's .X0 byte lies lowest.
  EXPECT_EQ(ram["image"], nlohmann::json::parse(R"([{"address": 4096, "bytes": "11 22 33 44"}])"));
  EXPECT_EQ(ram["blocks"],
            nlohmann::json::parse(R"([{"address": 1024, "payload": "44 33 22 11"}])"));
  EXPECT_EQ(ram["startAddress"], 0x400);
  EXPECT_EQ(ram["confirmation"], 0x05);
  EXPECT_TRUE(ram["started"]);
  ExpectLineLeftSane(report);
}

// The board's UART holds 16 bytes: a fast-mode block of forty words (160 bytes),
// sent whole before its echoes are read, loses none of them, on a line of
// its own pace too.
TEST(RamRun, AFastModeBlockOfFortyWordsLosesNoByteInTheBoardsFifo) {
  const std::vector<std::uint32_t> words(40, 0x11223344);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--pace", "--turnaround-us", "50"}}) {
    SCOPED_TRACE(options.empty() ? "unpaced" : "paced");
    BoardsimProcess board(options);
    LoaderRun run(board, VOSKRAM_PATH);
    run.WriteProgram("DEMO", LaneTexts({{0x400, words}}, 0x400));
    const ProgramResult result = run.Run({"DEMO", "-Mf"});
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
    const nlohmann::json report = board.WaitForReports(1).at(0);
    EXPECT_EQ(report["overrunFromHost"], 0);
    EXPECT_EQ(report["bytesFromHost"], 2 + 8 + 160 + 6);  // sync, the block, the start block
    EXPECT_EQ(report["ram"]["blocks"][0]["payload"].get<std::string>().size(), 160 * 3 - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(, RamRunInEitherMode, ::testing::Values("-Ms", "-Mf"),
                         [](const auto& info) { return std::string(info.param + 1); });

// The mode shows in how a wrong echo of the first byte is met: save mode
// stops at that byte, fast mode has sent the whole block first.
struct ModeCase {
  const char* name;
  std::string settings;
  std::vector<std::string> arguments;
  bool fast;
};

void PrintTo(const ModeCase& mode, std::ostream* out) { *out << mode.name; }

class RamRunMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RamRunMode, ComesFromTheSettingsOrTheCommandLine) {
  const ModeCase& mode = GetParam();
  BoardsimProcess board({"--corrupt-echo", "1:1"});
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", EXAMPLE_PROGRAM);
  run.WriteSettings(mode.settings);
  const ProgramResult result = run.Run(mode.arguments);

  const std::string refused =
      mode.fast
          ? "\n\nERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x00 RECEIVED DATA:0x80\n\n" + ADVICE
          : "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x80\n\n";
  EXPECT_EQ(NormalizedConsole(result.standardOutput), Connected() + PROGRESS + refused);
  EXPECT_EQ(result.exitCode, 2);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(report["fromHost"],
            mode.fast ? "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11" : "0F 0F 00");
  ExpectLineLeftSane(report);
}

INSTANTIATE_TEST_SUITE_P(
    , RamRunMode,
    ::testing::Values(
        ModeCase{"StoredSave", "PORT=COM1\r\nBAUD=115200\r\nMODE=s\r\n", {"DEMO"}, false},
        ModeCase{"StoredUpperCaseFast", "PORT=COM1\r\nBAUD=115200\r\nMODE=F\r\n", {"DEMO"}, true},
        ModeCase{"OptionFastOverStoredSave",
                 "PORT=COM1\r\nBAUD=115200\r\nMODE=s\r\n",
                 {"DEMO", "-Mf"},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  std::vector<std::string> boardOptions;  // commands count from 1: data, start
  const char* mode;
  std::string console;   // what follows "Connected To Target"
  std::string fromHost;  // every byte the board received
  bool started;          // the board got the confirmation and started the program
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class RamRunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RamRunFailure, PrintsItsMessageAndEndsWithExitCode2) {
  const FailureCase& failure = GetParam();
  BoardsimProcess board(failure.boardOptions);
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", EXAMPLE_PROGRAM);
  const ProgramResult result = run.Run({"DEMO", failure.mode}, 8s);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(NormalizedConsole(result.standardOutput), Connected() + failure.console);
  EXPECT_EQ(result.exitCode, 2);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(report["fromHost"], failure.fromHost);
  EXPECT_EQ(report["ram"]["started"], failure.started);
  ExpectLineLeftSane(report);
}

INSTANTIATE_TEST_SUITE_P(
    , RamRunFailure,
    ::testing::Values(
        FailureCase{
            "SaveModeEchoWrongInTheLastByte",
            {"--corrupt-echo", "1:12"},
            "-Ms",
            PROGRESS + "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x11 RECEIVED DATA:0x91\n\n",
            "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11",
            false},
        FailureCase{"FastModeEchoWrongInTheLastByte",
                    {"--corrupt-echo", "1:12"},
                    "-Mf",
                    PROGRESS +
                        "\n\nERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x11 RECEIVED "
                        "DATA:0x91\n\n" +
                        ADVICE,
                    "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11",
                    false},
        // Not one echo comes back: the first missing byte ends the wait, one
        // read time-out instead of one per byte of the block.
        FailureCase{"FastModeEchoMissing",
                    {"--silent-from", "1"},
                    "-Mf",
                    PROGRESS +
                        "\n\nERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x00 RECEIVED "
                        "DATA:NONE\n\n" +
                        ADVICE,
                    "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11",
                    false},
        // The start block's checksum is judged only after the confirmation
        // has gone out and come back: the board has started the program.
        FailureCase{"StartBlockChecksumWrong",
                    {"--wrong-checksum", "2"},
                    "-Mf",
                    PROGRESS + "\nTARGET COMMUNICATION CHECKSUM ERROR",
                    EXAMPLE_FROM_HOST,
                    true},
        FailureCase{
            "StartBlockEchoWrongInFastMode",
            {"--corrupt-echo", "2:5"},
            "-Mf",
            PROGRESS + "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x80\n\n",
            "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11 05 00 00 04 00",
            false},
        FailureCase{"DataBlockChecksumWrong",
                    {"--wrong-checksum", "1"},
                    "-Ms",
                    PROGRESS + "\nTARGET COMMUNICATION CHECKSUM ERROR",
                    "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RamRun, OnlyAStartRecordLoadsNothingAndStartsAtItsAddress) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", LaneTexts({}, 0x80000000));
  const ProgramResult result = run.Run({"DEMO", "-Mf"});

  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            Connected() +
                "\n4   4(HEX) Bytes Loaded\n"
                "\nDEMO Started At Address 80000000(HEX)\n"
                "\nDownload Time = <seconds> Seconds\n");
  EXPECT_EQ(result.exitCode, 0);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(report["fromHost"], "0F 0F 05 80 00 00 00 05");
  EXPECT_EQ(report["commands"][0]["checksum"], 0x85);
  EXPECT_EQ(report["ram"]["startAddress"], 0x80000000u);
  EXPECT_TRUE(report["ram"]["started"]);
}

TEST(RamRun, LanesWithoutAStartRecordLeaveTheProgramUnstartedAndFail) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", LaneTexts({EXAMPLE_RECORD}, std::nullopt));
  const ProgramResult result = run.Run({"DEMO", "-Ms"});

  EXPECT_EQ(NormalizedConsole(result.standardOutput),
            Connected() + PROGRESS + "\n16   10(HEX) Bytes Loaded\n" +
                "\nERROR: No Start Address Record In .X0...X3 File, Program Loaded But Not "
                "Started\n\n");
  EXPECT_EQ(result.exitCode, 2);
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_EQ(report["fromHost"], "0F 0F 00 00 0C 01 00 00 04 00 44 33 22 11");
  EXPECT_FALSE(report["ram"]["started"]);
  ExpectLineLeftSane(report);
}

// A program that SRecord's srec_cat split into four lanes with the longest
// lines the reader takes: the board's memory must end up holding the binary
// it was split from, byte for byte at its byte addresses.
class RamRunSrecCat : public ::testing::TestWithParam<const char*> {};

TEST_P(RamRunSrecCat, ProgramArrivesAsItsBinary) {
  if (std::system("srec_cat -version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  }
  constexpr std::uint32_t BYTE_ADDRESS = 0x8000;
  constexpr std::uint32_t START_ADDRESS = 0x2000;
  std::mt19937 random(7);
  std::vector<std::uint8_t> binary(1000);
  for (std::uint8_t& byte : binary) byte = static_cast<std::uint8_t>(random() & 0xFF);

  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  const ScratchDirectory source;
  source.WriteFile("program.bin", std::string(binary.begin(), binary.end()));
  for (int lane = 0; lane < 4; ++lane) {
    const std::string command =
        "cd '" + source.Path().string() + "' && srec_cat program.bin -binary -offset " +
        std::to_string(BYTE_ADDRESS) + " -split 4 " + std::to_string(lane) +
        " 1 -execution-start-address " + std::to_string(START_ADDRESS) +
        " -line-length 97 -o DEMO.X" + std::to_string(lane) + " -Tektronix_Extended";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  run.CopyProgram("DEMO", source.Path());
  const ProgramResult result = run.Run({"DEMO", GetParam()});
  ASSERT_EQ(result.exitCode, 0) << result.standardOutput;

  const nlohmann::json report = board.WaitForReports(1).at(0);
  const nlohmann::json& image = report["ram"]["image"];
  ASSERT_EQ(image.size(), 1u) << image;
  EXPECT_EQ(image[0]["address"], BYTE_ADDRESS);
  EXPECT_TRUE(ReportBytes(image[0]["bytes"]) == binary);

  const nlohmann::json& blocks = report["ram"]["blocks"];
  EXPECT_GT(blocks.size(), 1u);
  std::size_t blockBytes = 0;
  for (const auto& block : blocks) blockBytes += 8 + ReportBytes(block["payload"]).size();
  char total[64];
  const unsigned long reported = blockBytes + 4;
  std::snprintf(total, sizeof total, "\n%lu   %lX(HEX) Bytes Loaded\n", reported, reported);
  EXPECT_NE(result.standardOutput.find(total), std::string::npos) << result.standardOutput;
  EXPECT_EQ(report["ram"]["startAddress"], START_ADDRESS);
  EXPECT_TRUE(report["ram"]["started"]);
}

INSTANTIATE_TEST_SUITE_P(, RamRunSrecCat, ::testing::Values("-Ms", "-Mf"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
