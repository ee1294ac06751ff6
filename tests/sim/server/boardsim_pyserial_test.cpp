// boardsim against a client we did not write: pySerial's RFC 2217 client
// (Debian's python3-serial), driven by pyserial_client.py.

#include <gtest/gtest.h>

#include "sim/server/report_json.h"
#include "tests/support/boardsim_process.h"

namespace {

ProgramResult RunPySerial(const BoardsimProcess& board, const std::string& mode) {
  return RunProgram({.program = "/usr/bin/python3",
                     .arguments = {PYSERIAL_CLIENT, board.Url(), mode},
                     .timeLimit = std::chrono::seconds(20)});
}

// Without flow control, and with hardware flow control switched on after the
// wake-up pulse and RTS left off: the server's port then drives RTS itself,
// so the board's bytes still come.
class BoardsimWithPySerialTalking : public testing::TestWithParam<const char*> {};

TEST_P(BoardsimWithPySerialTalking, WakesTheBoardAndGetsEveryEcho) {
  BoardsimProcess board;
  const ProgramResult run = RunPySerial(board, GetParam());
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "opened\ncts True\nsync 7f7f\necho complete\npurged\n")
      << run.standardError;

  const nlohmann::json reports = board.WaitForReports(1);
  ASSERT_EQ(reports.size(), 1u) << board.Output();
  const nlohmann::json& report = reports[0];
  EXPECT_EQ(report["wakePulses"], 1);
  EXPECT_EQ(report["syncByte"], 0x7F);
  std::vector<std::uint8_t> data{0x7F, 0x7F};
  for (int value = 0; value < 256; ++value) data.push_back(static_cast<std::uint8_t>(value));
  EXPECT_EQ(report["fromHost"], sim::HexBytes(data));
  EXPECT_EQ(report["finalHostRate"], 38400);
}

INSTANTIATE_TEST_SUITE_P(, BoardsimWithPySerialTalking, testing::Values("talk", "talk-rtscts"),
                         [](const auto& info) {
                           return std::string(info.param) == "talk" ? "WithoutFlowControl"
                                                                    : "WithRtsCtsAndRtsLeftOff";
                         });

TEST(BoardsimWithPySerial, NoPurgeReplyQuirkMakesItsOpenFail) {
  BoardsimProcess board({"--quirk-no-purge-reply"});
  const ProgramResult run = RunPySerial(board, "open");
  EXPECT_EQ(run.standardOutput, "failed: timeout while waiting for option 'purge'\n")
      << run.standardError;
}

}  // namespace
