/*
 * Checks the program header, the block that gives the board a program's name and date.
 * BuildProgramHeader lays out the bytes, and SendProgramHeader sends them one by one against the
 * echo, then reads checksum and result. The first tests look at the layout alone; the others run
 * the exchange on a scripted board, where a failure leads to the start command and exit code 2.
 */
#include "flash/flash_protocol.h"
#include "tests/flash/flash_test_fixture.h"

namespace {

// Name AB, 21.03.1999 14:05:09.
const Bytes HEADER_AB{0x00, 0x41, 0x42, 0x00, 0x15, 0x03, 0x63, 0x0E, 0x05, 0x09, 0x01};

// Fixes the arguments, so that the call fits StageExitCode, which takes a stage without
// parameters.
void SendHeaderAB() { flash::SendProgramHeader("AB", 21, 3, 99, 14, 5, 9, 1); }

TEST(ProgramHeader, CarriesNameDateAndFinalByteWithTheBoardsChecksum) {
  EXPECT_EQ(flash::BuildProgramHeader("AB", 21, 3, 99, 14, 5, 9, 1), HEADER_AB);
  // The bytes add up to 0x11B, and the low 8 bits are kept.
  EXPECT_EQ(protocol::Checksum(HEADER_AB), 0x1B);
  EXPECT_EQ(protocol::Checksum(flash::BuildProgramHeader("AB", 1, 1, 0, 0, 0, 0, 1)), 0x86);
  // Command, one letter, the zero that ends the name, six date and time bytes and the final byte:
  // the size follows the name's length, without padding.
  EXPECT_EQ(flash::BuildProgramHeader("X", 1, 1, 0, 0, 0, 0, 1).size(), 10u);
}

TEST(ProgramHeader, SendsEachFieldAsItsLow8Bits) {
  // 0x101 and 0x201 both shrink to 0x01; larger values are cut, not refused.
  EXPECT_EQ(flash::BuildProgramHeader("A", 0x101, 2, 3, 4, 5, 6, 0x201),
            (Bytes{0x00, 0x41, 0x00, 0x01, 2, 3, 4, 5, 6, 0x01}));
}

TEST_F(FlashProtocolTest, HeaderIsAcceptedAfterAnyNumberOfSyncBytes) {
  // Three 0x7F bytes come before the echo of the command byte 0x00 and are skipped. The completion
  // command, by contrast, takes 0x7F as a wrong echo.
  ConnectBoard(Concat({{0x7F, 0x7F, 0x7F}, Echo(HEADER_AB), {0x1B, flash::RESULT_OK}}));
  EXPECT_EQ(StageExitCode(SendHeaderAB), std::nullopt);
  // The command byte went out once: sync bytes cause no resend.
  EXPECT_EQ(board->written, HEADER_AB);
  EXPECT_EQ(console, "");
  EXPECT_TRUE(board->input.empty());
}

// One row of the table; the answers must run on through the start command wherever that is meant
// to succeed.
struct HeaderFailure {
  const char* name;
  Script answers;  // everything the board answers
  std::string console;
  Bytes written;  // everything the PC sends
};

class HeaderFailureTest : public FlashProtocolTest,
                          public ::testing::WithParamInterface<HeaderFailure> {};

TEST_P(HeaderFailureTest, PrintsItsMessageThenSendsTheStartCommandAndEnds) {
  const HeaderFailure& failure = GetParam();
  ConnectBoard(failure.answers);
  EXPECT_EQ(StageExitCode(SendHeaderAB), 2);
  EXPECT_EQ(console, failure.console);
  EXPECT_EQ(board->written, failure.written);
  ExpectLineLeftSane();
}

// Result 0 means the name is taken; 2 and 0xFF are both unknown, so 0xFF is no busy byte here. The
// sent bytes end at the failing echo: HighEchoByte stops at 0x15, the fifth byte, and its 0x9A is
// printed as two hex digits without sign extension. The checksum message has no line break at its
// end. In SilentAmongSyncBytes the skipping ends with a timeout, after 0x00 alone was sent.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderFailureTest,
    ::testing::Values(
        HeaderFailure{"NameExists", Concat({Echo(HEADER_AB), {0x1B, 0x00}, START_ANSWERS}),
                      "Filename AB Already Exists On Target\n", Concat({HEADER_AB, START_WRITTEN})},
        HeaderFailure{"ResultTwo", Concat({Echo(HEADER_AB), {0x1B, 0x02}, START_ANSWERS}),
                      "\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n",
                      Concat({HEADER_AB, START_WRITTEN})},
        HeaderFailure{"ResultFF", Concat({Echo(HEADER_AB), {0x1B, 0xFF}, START_ANSWERS}),
                      "\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n",
                      Concat({HEADER_AB, START_WRITTEN})},
        // The result byte is not read after a wrong checksum: the start
        // command's answers follow the checksum at once.
        HeaderFailure{"Checksum", Concat({Echo(HEADER_AB), {0x1C}, START_ANSWERS}),
                      "\nTARGET COMMUNICATION CHECKSUM ERROR", Concat({HEADER_AB, START_WRITTEN})},
        HeaderFailure{"FirstEcho", Concat({{0x7F, 0x01}, START_ANSWERS}),
                      "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x00 RECEIVED DATA:0x01\n\n",
                      Concat({{0x00}, START_WRITTEN})},
        // Only the command byte's echo may be preceded by sync bytes.
        HeaderFailure{"SyncInLaterEcho", Concat({{0x00, 0x7F}, START_ANSWERS}),
                      "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x41 RECEIVED DATA:0x7f\n\n",
                      Concat({{0x00, 0x41}, START_WRITTEN})},
        HeaderFailure{"HighEchoByte", Concat({{0x00, 0x41, 0x42, 0x00, 0x9A}, START_ANSWERS}),
                      "\nERROR AT RECEIVED ECHO: TRANSMITTED DATA:0x15 RECEIVED DATA:0x9a\n\n",
                      Concat({{0x00, 0x41, 0x42, 0x00, 0x15}, START_WRITTEN})},
        // A board that falls silent: the no-answer message, then the start
        // command, which gets no answer either.
        HeaderFailure{"SilentAmongSyncBytes", {0x7F, 0x7F}, NO_ANSWER + NO_ANSWER, {0x00, 0x04}},
        HeaderFailure{"SilentBeforeChecksum", Echo(HEADER_AB), NO_ANSWER + NO_ANSWER,
                      Concat({HEADER_AB, {0x04}})},
        // Silent for one read only: the start command still goes through.
        HeaderFailure{"SilentBeforeResult",
                      Concat({Echo(HEADER_AB), {0x1B, SILENCE}, START_ANSWERS}), NO_ANSWER,
                      Concat({HEADER_AB, START_WRITTEN})}),
    [](const auto& info) { return info.param.name; });

}  // namespace
