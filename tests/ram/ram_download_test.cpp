/*
 * Runs the RAM download over lane texts against a scripted board and checks the bytes sent, the
 * order of calls on the line, the console text and the exit code. The fixture's write hook echoes
 * each byte and queues the answers that a test has tied to byte positions; the download reads them
 * back through the port. Positions run through the whole exchange: with the example record, bytes
 * 0 to 11 are the data block, 12 to 16 the start block and 17 the confirmation. Tests must
 * therefore fill echoOf and answersAfter before they call Download.
 */
#include "ram/ram_download.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "tests/support/exit_code.h"
#include "tests/support/expected_texts.h"
#include "tests/support/lane_texts.h"
#include "tests/support/scripted_line_driver.h"
#include "tests/support/temporary_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ram::DownloadMode;

using Lanes = std::array<std::string, 4>;

// The example record: address 0x400, lane bytes 0x11 (.X0) to 0x44 (.X3).
const ProgramRecord EXAMPLE_RECORD{0x400, {0x44332211}};

// The same line added to every lane.
Lanes WithLine(Lanes lanes, const std::string& line) {
  for (std::string& lane : lanes) lane += line + "\n";
  return lanes;
}

// The board echoes every byte at once; a test changes single echoes and
// queues the board's answers after chosen bytes (indexes count every byte
// written in the run, from 0).
class RamDownload : public ::testing::Test {
 protected:
  // The hook and driver come before OpenPort, and the calls are cleared last, so that the recorded
  // exchange holds the download alone.
  void SetUp() override {
    line->onWrite = [this](std::uint8_t byte) {
      // The byte is already in written when the hook runs, so the first one has index 0.
      const std::size_t index = line->written.size() - 1;
      const auto echo = echoOf.find(index);
      const int echoed = echo == echoOf.end() ? int{byte} : echo->second;
      // NO_BYTE in echoOf queues nothing, which the download sees as a missing echo.
      if (echoed != serial::NO_BYTE) line->input.push_back(echoed);
      if (const auto answers = answersAfter.find(index); answers != answersAfter.end()) {
        // Queued behind the echo of the same byte: after byte 11 the board sends first that echo,
        // then the checksum.
        line->input.insert(line->input.end(), answers->second.begin(), answers->second.end());
      }
    };
    serial::ResetPortForTests();
    InjectLineDriver(MakeScriptedLineDriver(line));
    serial::OpenPort(1, 115200);
    serial::SetHardwareFlowControl(true);  // as the connection leaves it
    line->calls.clear();
    platform::CaptureConsoleOutput(&console);
  }

  void TearDown() override {
    platform::CaptureConsoleOutput(nullptr);
    serial::ResetPortForTests();
  }

  // Runs DownloadRecords over the lane files as the RAM loader's run does;
  // the exit code if the run ended.
  std::optional<int> Download(const Lanes& texts, DownloadMode mode) {
    lanes::LaneSet lanes;
    // EXPECT, because an ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(OpenLanesOnTexts(texts, lanes));
    // An empty result means that DownloadRecords returned normally instead of ending the run.
    return ExitCodeOf([&] { ram::DownloadRecords(lanes, mode); });
  }

  // The calls on the line that show the exchange: "tx 05", "rx", "flow on",
  // "flow off", "rts 0", "rts 1".
  std::vector<std::string> Exchange() const {
    // Keeps writes, reads, flow control and RTS in their order and drops the other calls, such as
    // status reads, so that the expected lists need not name them.
    std::vector<std::string> shown;
    for (const std::string& call : line->calls) {
      if (call.starts_with("WriteByte ")) shown.push_back("tx " + call.substr(10));
      if (call == "ReadByte") shown.push_back("rx");
      if (call.starts_with("SetState ")) {
        shown.push_back(call.find(" cts=1 ") != std::string::npos ? "flow on" : "flow off");
      }
      if (call.starts_with("SetRts ")) shown.push_back("rts " + call.substr(7));
    }
    return shown;
  }

  std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();
  std::map<std::size_t, int> echoOf;  // a byte, or NO_BYTE for no echo at all
  std::map<std::size_t, std::vector<int>> answersAfter;
  std::string console;
};

// Size 0x000C is the head of 8 plus 4 data bytes; the data runs from the .X3 byte to the .X0 byte.
// The bytes add up to 0xBB, the checksum the board answers.
const Bytes EXAMPLE_BLOCK{0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11};
// Adds up to 0x09, the board's answer to the start block.
const Bytes START_AT400{0x05, 0x00, 0x00, 0x04, 0x00};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The download mode as the settings hold it: 's' or 'f'.
class RamDownloadInEitherMode : public RamDownload, public ::testing::WithParamInterface<char> {};

// Both modes must put the same bytes on the line and the same text on the console; they differ in
// when the echoes are read.
TEST_P(RamDownloadInEitherMode, LoadsTheBlockAndStartsTheProgram) {
  answersAfter = {{11, {0xBB}}, {16, {0x09}}};

  EXPECT_EQ(Download(LaneTexts({EXAMPLE_RECORD}, 0x400), ram::DownloadModeFromSetting(GetParam())),
            std::nullopt);

  EXPECT_EQ(line->written, Concat({EXAMPLE_BLOCK, START_AT400, {0x05}}));
  // The block's 12 bytes plus 4 make the 16 shown.
  EXPECT_EQ(console, "\rWriting Target Address: 00000400(HEX)\n16   10(HEX) Bytes Loaded\n");
}

INSTANTIATE_TEST_SUITE_P(, RamDownloadInEitherMode, ::testing::Values('s', 'f'),
                         [](const auto& info) { return std::string(1, info.param); });

// The blocks take bytes 0 to 15 and 16 to 27, and the start block 28 to 32, which is where the
// answers hang. The total is 16 + 12 + 4 = 32; the start block's five bytes are not in it.
TEST_F(RamDownload, TotalCountsEveryBlockWithItsHeadPlusFour) {
  // Blocks of 16 and 12 bytes: checksums 0x85 and 0x37, start block 0x05.
  answersAfter = {{15, {0x85}}, {27, {0x37}}, {32, {0x05}}};
  ASSERT_EQ(Download(LaneTexts({{0x1000, {0x44332211, 0x88776655}}, {0x2000, {0x01020304}}}, 0),
                     DownloadMode::Fast),
            std::nullopt);

  EXPECT_EQ(console,
            "\rWriting Target Address: 00001000(HEX)\rWriting Target Address: 00002000(HEX)"
            "\n32   20(HEX) Bytes Loaded\n");
}

TEST_F(RamDownload, FastModeSendsTheWholeBlockBeforeReadingItsEcho) {
  answersAfter = {{11, {0xBB}}, {16, {0x09}}};
  ASSERT_EQ(Download(LaneTexts({EXAMPLE_RECORD}, 0x400), DownloadMode::Fast), std::nullopt);

  const std::vector<std::string> exchange = Exchange();
  // Twelve writes, then thirteen reads: twelve echoes and the checksum.
  const std::vector<std::string> block(exchange.begin(), exchange.begin() + 25);
  EXPECT_EQ(block,
            (std::vector<std::string>{"tx 00", "tx 00", "tx 0c", "tx 01", "tx 00", "tx 00", "tx 04",
                                      "tx 00", "tx 44", "tx 33", "tx 22", "tx 11", "rx",    "rx",
                                      "rx",    "rx",    "rx",    "rx",    "rx",    "rx",    "rx",
                                      "rx",    "rx",    "rx",    "rx"}));
}

// Even in fast mode each of the five bytes waits for its echo. After the checksum 0x85 the
// confirmation goes out, and flow control and RTS are off before its echo is read.
TEST_F(RamDownload, StartBlockGoesByteByByteAndQuietsTheLineBeforeTheLastEcho) {
  answersAfter = {{4, {0x85}}};
  ASSERT_EQ(Download(LaneTexts({}, 0x80000000), DownloadMode::Fast), std::nullopt);

  EXPECT_EQ(Exchange(),
            (std::vector<std::string>{"tx 05", "rx", "tx 80", "rx", "tx 00", "rx", "tx 00", "rx",
                                      "tx 00", "rx", "rx", "tx 05", "flow off", "rts 0", "rx"}));
  // Without data blocks only the fixed 4 remains.
  EXPECT_EQ(console, "\n4   4(HEX) Bytes Loaded\n");
}

// If the line behind the start record were read, its bad format would end the run with an exit
// code; an empty result shows that it was not.
TEST_F(RamDownload, RecordsAfterTheStartRecordAreNeverRead) {
  answersAfter = {{4, {0x09}}};
  EXPECT_EQ(Download(WithLine(LaneTexts({}, 0x400), "not a record"), DownloadMode::Save),
            std::nullopt);
}

// One fault of the board, given as a changed echo or an answer at a byte position, and what must
// have been sent and printed by the time the run ends.
struct FailureCase {
  const char* name;
  DownloadMode mode;
  std::map<std::size_t, int> echoOf;
  std::map<std::size_t, std::vector<int>> answersAfter;
  Bytes written;        // everything sent before the run ended
  std::string console;  // after the progress line
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class RamDownloadFailure : public RamDownload, public ::testing::WithParamInterface<FailureCase> {};

// Each case runs the same example record, so the sent bytes show exactly how far the download came
// before it noticed the fault.
TEST_P(RamDownloadFailure, EndsTheRunWithItsMessage) {
  const FailureCase& failure = GetParam();
  echoOf = failure.echoOf;
  answersAfter = failure.answersAfter;

  EXPECT_EQ(Download(LaneTexts({EXAMPLE_RECORD}, 0x400), failure.mode), 2);

  EXPECT_EQ(line->written, failure.written);
  EXPECT_EQ(console, "\rWriting Target Address: 00000400(HEX)" + failure.console);
  // Every failure leaves the line quiet.
  const std::vector<std::string> exchange = Exchange();
  // Whatever the step that failed, the last two calls switch flow control off and lower RTS.
  const std::vector<std::string> last(exchange.end() - 2, exchange.end());
  EXPECT_EQ(last, (std::vector<std::string>{"flow off", "rts 0"}));
}

// Follows the echo errors of a data block in fast mode; the start block goes byte by byte in
// either mode, and its errors come without it.
const std::string ADVICE = "Please Try Again With Security Option: \"VOSKRAM <NAME> -Ms\"\n\n";

// A wrong echo at position 8 stops save mode after nine bytes, while fast mode has sent all twelve
// before it compares. Position 14 is the third byte of the start block, so 0x05, 0x00, 0x00 are
// out by then. An answer left out of the map is a checksum that does not come, and 0xBA in place
// of 0xBB is a wrong one.
INSTANTIATE_TEST_SUITE_P(
    , RamDownloadFailure,
    ::testing::Values(
        FailureCase{"SaveModeStopsAtTheWrongEcho",
                    DownloadMode::Save,
                    {{8, 0x9A}},
                    {},
                    Bytes(EXAMPLE_BLOCK.begin(), EXAMPLE_BLOCK.begin() + 9),
                    "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x44 RECEIVED DATA:0x9a\n\n"},
        FailureCase{"FastModeEchoWrongInTheLastByte",
                    DownloadMode::Fast,
                    {{11, 0x12}},
                    {},
                    EXAMPLE_BLOCK,
                    "\n\nERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x11 RECEIVED DATA:0x12\n\n" +
                        ADVICE},
        FailureCase{"FastModeEchoMissingAtTheEnd",
                    DownloadMode::Fast,
                    {{11, serial::NO_BYTE}},
                    {},
                    EXAMPLE_BLOCK,
                    "\n\nERROR AT RECEIVED ECHO: \n\nTRANSMITTED DATA:0x11 RECEIVED DATA:NONE\n\n" +
                        ADVICE},
        FailureCase{"SaveModeEchoMissing",
                    DownloadMode::Save,
                    {{3, serial::NO_BYTE}},
                    {},
                    {0x00, 0x00, 0x0C, 0x01},
                    NO_ANSWER},
        FailureCase{"DataBlockChecksumWrong",
                    DownloadMode::Fast,
                    {},
                    {{11, {0xBA}}},
                    EXAMPLE_BLOCK,
                    "\nTARGET COMMUNICATION CHECKSUM ERROR"},
        FailureCase{"StartBlockEchoWrongInFastMode",
                    DownloadMode::Fast,
                    {{14, 0x01}},
                    {{11, {0xBB}}},
                    Concat({EXAMPLE_BLOCK, {0x05, 0x00, 0x00}}),
                    "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x01\n\n"},
        FailureCase{"StartBlockChecksumMissing",
                    DownloadMode::Save,
                    {},
                    {{11, {0xBB}}},
                    Concat({EXAMPLE_BLOCK, START_AT400}),
                    NO_ANSWER},
        FailureCase{"ConfirmationEchoWrong",
                    DownloadMode::Save,
                    {{17, 0x06}},
                    {{11, {0xBB}}, {16, {0x09}}},
                    Concat({EXAMPLE_BLOCK, START_AT400, {0x05}}),
                    "\n\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x05 RECEIVED DATA:0x06\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The start block adds up to 0x09 but the board answers 0x08. The confirmation is still sent and
// its echo read before the mismatch ends the run.
TEST_F(RamDownload, WrongStartChecksumIsJudgedOnlyAfterTheConfirmationEcho) {
  answersAfter = {{11, {0xBB}}, {16, {0x08}}};
  ASSERT_EQ(Download(LaneTexts({EXAMPLE_RECORD}, 0x400), DownloadMode::Save), 2);

  EXPECT_EQ(line->written, Concat({EXAMPLE_BLOCK, START_AT400, {0x05}}));
  // The checksum read, the confirmation, the quiet line, its echo read, and
  // only then the failure's own closing of the line.
  const std::vector<std::string> exchange = Exchange();
  // Flow control off and RTS low appear twice: once as part of the start sequence and once from
  // the failure.
  const std::vector<std::string> tail(exchange.end() - 7, exchange.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"rx", "tx 05", "flow off", "rts 0", "rx", "flow off",
                                            "rts 0"}));
  EXPECT_EQ(console,
            "\rWriting Target Address: 00000400(HEX)\nTARGET COMMUNICATION CHECKSUM ERROR");
}

// The data went out: the byte total comes first, then the failure.
TEST_F(RamDownload, LanesWithoutAStartRecordLeaveTheProgramUnstarted) {
  // One answer is enough, since without a start record no start block goes out.
  answersAfter = {{11, {0xBB}}};
  EXPECT_EQ(Download(LaneTexts({EXAMPLE_RECORD}, std::nullopt), DownloadMode::Save), 2);

  // Neither a start block nor a confirmation may follow the data, as there is no address to start
  // at.
  EXPECT_EQ(line->written, EXAMPLE_BLOCK);
  EXPECT_EQ(
      console,
      "\rWriting Target Address: 00000400(HEX)\n16   10(HEX) Bytes Loaded\n"
      "\nERROR: No Start Address Record In .X0...X3 File, Program Loaded But Not Started\n\n");
}

// Nothing is sent, yet the total still prints its fixed 4. The message differs from the one after
// loaded data: no program is in the board at all.
TEST_F(RamDownload, LanesWithoutAnyRecordLoadNoProgram) {
  EXPECT_EQ(Download(LaneTexts({}, std::nullopt), DownloadMode::Fast), 2);

  EXPECT_TRUE(line->written.empty());
  EXPECT_EQ(console,
            "\n4   4(HEX) Bytes Loaded\n"
            "\nERROR: No Start Address Record In .X0...X3 File, No Program Loaded\n\n");
}

// The added line breaks off where its checksum should begin. It stands behind a good record, which
// is loaded and acknowledged first; then the run ends.
TEST_F(RamDownload, LaneFormatErrorEndsTheRunWithoutSendingTheRecord) {
  answersAfter = {{11, {0xBB}}};
  EXPECT_EQ(
      Download(WithLine(LaneTexts({EXAMPLE_RECORD}, std::nullopt), "%0E8"), DownloadMode::Save), 2);

  EXPECT_EQ(line->written, EXAMPLE_BLOCK);
  // The error follows the progress line directly: the byte total belongs to a run that reached the
  // end of its records.
  EXPECT_EQ(console,
            "\rWriting Target Address: 00000400(HEX)"
            "ERROR: There Must Alwys Be A Checksum Character In .X0 File\n");
}

}  // namespace
