#include "flash/flash_protocol.h"
#include "tests/flash/flash_test_fixture.h"

#ifndef _WIN32
#include "tests/support/key_press_pipe.h"
#endif

namespace {

TEST_F(FlashProtocolTest, CompletionReadsPastAnyNumberOfBusyBytes) {
  ConnectBoard({0x03, 0x03, 0xFF, 0xFF, 0xFF, flash::FINISH_DONE});
  EXPECT_EQ(StageExitCode([] { flash::FinishDownload(); }), std::nullopt);
  EXPECT_EQ(board->written, Bytes{0x03});
  EXPECT_EQ(console, "");
}

TEST_F(FlashProtocolTest, CompletionDoneRightAfterTheChecksum) {
  ConnectBoard({0x03, 0x03, flash::FINISH_DONE});
  EXPECT_EQ(StageExitCode([] { flash::FinishDownload(); }), std::nullopt);
  EXPECT_TRUE(board->input.empty());
}

#ifndef _WIN32
// The board may stay busy for as long as it likes; a key ends the wait as
// Ctrl-C does, with nothing more sent.
TEST_F(FlashProtocolTest, AKeyEndsACompletionThatStaysBusy) {
  KeyPressPipe keys;
  ConnectBoard({0x03, 0x03});
  int busyBytes = 0;
  board->onCall = [&](const std::string& call) {
    if (call != "ReadByte" || !board->input.empty()) return;
    board->input.push_back(flash::FINISH_BUSY);
    if (++busyBytes == 50) keys.PressKey();
  };
  EXPECT_EQ(StageExitCode([] { flash::FinishDownload(); }), 2);
  EXPECT_EQ(busyBytes, 50);
  EXPECT_EQ(board->written, Bytes{0x03});
  EXPECT_EQ(console, "");
  EXPECT_FALSE(keys.KeyWaiting());
  ExpectLineLeftSane();
}
#endif

TEST_F(FlashProtocolTest, StartSendsTheClosingByteAndReadsNothingAfterIt) {
  ConnectBoard({0x04, 0x04, flash::RESULT_OK, 0x55});
  EXPECT_EQ(StageExitCode(flash::StartTargetProgram), std::nullopt);
  EXPECT_EQ(board->written, (Bytes{0x04, 0x0C}));
  EXPECT_EQ(console, "");
  // The 0x55 queued behind the result stays unread, since the closing byte 0x0C gets neither echo
  // nor checksum.
  EXPECT_EQ(board->input.size(), 1u);
}

// One table row for either stage; the name becomes the test's suffix, so it must be unique within
// its table and hold no spaces or dashes.
struct StageFailure {
  const char* name;
  Script answers;
  std::string console;
  Bytes written;
};

class CompletionFailureTest : public FlashProtocolTest,
                              public ::testing::WithParamInterface<StageFailure> {};

// Each failure prints its message, then the start command runs and the run
// ends with exit code 2.
TEST_P(CompletionFailureTest, PrintsItsMessageThenSendsTheStartCommandAndEnds) {
  const StageFailure& failure = GetParam();
  ConnectBoard(failure.answers);
  EXPECT_EQ(StageExitCode([] { flash::FinishDownload(); }), 2);
  EXPECT_EQ(console, failure.console);
  EXPECT_EQ(board->written, failure.written);
  ExpectLineLeftSane();
}

// Builds the row for a result code that arrives after one busy byte. The start command's answers
// follow the code directly, so reading one byte too many would break that exchange.
StageFailure CompletionCode(const char* name, int code, std::string message) {
  return {name, Concat({{0x03, 0x03, 0xFF, code}, START_ANSWERS}), std::move(message),
          Concat({{0x03}, START_WRITTEN})};
}

// Codes 0 to 3 have their own messages; 0xFE stands for the rest and is printed in hex. A wrong
// checksum (0x04 for 0x03) ends the stage before a result is read. In SilentWhileBusy the start
// command times out as well, hence two no-answer messages and a lone 0x04; SilentBusyForOneRead
// loses a single read, so the start command succeeds.
INSTANTIATE_TEST_SUITE_P(
    Table, CompletionFailureTest,
    ::testing::Values(
        CompletionCode("BadStartDownload", 0,
                       "\nERROR: PREVIOUS START DOWNLOAD PROTOCOL WAS NOT CORRECTLY\n\n"),
        CompletionCode("BadStartAddress", 1,
                       "\nERROR: PREVIOUS LOAD START ADDRESS PROTOCOL WAS NOT CORRECTLY\n\n"),
        CompletionCode("BadLoadData", 2, "\nERROR: LOAD DATA PROTOCOL WAS NOT CORRECTLY\n\n"),
        CompletionCode("TooManyPrograms", 3, "More Than 63 Programs Present In Flash\n"),
        CompletionCode("UnknownCode", 0xFE, "\nERROR: UNKNOWN RESULT CODE 0xfe RECEIVED\n\n"),
        // No sync bytes are skipped here.
        StageFailure{"Echo", Concat({{0x7F}, START_ANSWERS}),
                     "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x03 RECEIVED DATA:0x7f\n\n",
                     Concat({{0x03}, START_WRITTEN})},
        StageFailure{"Checksum", Concat({{0x03, 0x04}, START_ANSWERS}),
                     "\nTARGET COMMUNICATION CHECKSUM ERROR\n\n", Concat({{0x03}, START_WRITTEN})},
        StageFailure{
            "SilentWhileBusy", {0x03, 0x03, 0xFF, 0xFF}, NO_ANSWER + NO_ANSWER, Bytes{0x03, 0x04}},
        StageFailure{"SilentBusyForOneRead", Concat({{0x03, 0x03, 0xFF, SILENCE}, START_ANSWERS}),
                     NO_ANSWER, Concat({{0x03}, START_WRITTEN})}),
    [](const auto& info) { return info.param.name; });

class StartFailureTest : public FlashProtocolTest,
                         public ::testing::WithParamInterface<StageFailure> {};

// The start command's own failures end the run at once: no closing byte, no
// second start command.
TEST_P(StartFailureTest, PrintsItsMessageAndEndsAtOnce) {
  const StageFailure& failure = GetParam();
  ConnectBoard(failure.answers);
  EXPECT_EQ(StageExitCode(flash::StartTargetProgram), 2);
  EXPECT_EQ(console, failure.console);
  // A single 0x04 here proves that the failure step did not repeat the start command.
  EXPECT_EQ(board->written, failure.written);
  ExpectLineLeftSane();
}

// No row expects 0x0C, because the closing byte goes out only after a good result. Silent times
// out on the echo, SilentBeforeResult on the third read.
INSTANTIATE_TEST_SUITE_P(
    Table, StartFailureTest,
    ::testing::Values(
        StageFailure{"Echo",
                     {0x05},
                     "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x04 RECEIVED DATA:0x05\n",
                     Bytes{0x04}},
        StageFailure{"Checksum",
                     {0x04, 0x05},
                     "\nCHECKSUM ERROR: Checksum: 04   ReceivedChecksum: 05 \n",
                     Bytes{0x04}},
        StageFailure{
            "NotStarted", {0x04, 0x04, 0x00}, "\nERROR: TARGET PROGRAM NOT STARTED\n", Bytes{0x04}},
        StageFailure{"UnknownResult",
                     {0x04, 0x04, 0x02},
                     "\nERROR: UNKNOWN RESULT CODE RECEIVED\n",
                     Bytes{0x04}},
        StageFailure{"Silent", {}, NO_ANSWER, Bytes{0x04}},
        StageFailure{"SilentBeforeResult", {0x04, 0x04}, NO_ANSWER, Bytes{0x04}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
