// The in-process line over the board model, where it must behave as a
// native port does: write and read time-outs, the port's own RTS with the
// handshake on, a line that is lost.

#include "tests/support/board_line_driver.h"

#include <gtest/gtest.h>

#include <thread>

#include "serial/port.h"
#include "sim/server/report_json.h"
#include "tests/sim/board/board_line.h"

namespace sim {
namespace {

class BoardLineDriverTest : public testing::Test {
 protected:
  void Start(BoardConfig config) {
    config.ctsDelay = 0ms;
    board = std::make_shared<BoardModel>(config, flash, SteadyNow());
    line = std::make_unique<BoardLineDriver>(board);
    ASSERT_TRUE(line->Open("COM1"));
    ASSERT_TRUE(line->SetTimeouts(serial::LineTimeouts{2000, 0, 50, 0, 100}));
    serial::LineSettings settings;
    settings.baudRate = BOARD_RATE_FAST;
    ASSERT_TRUE(line->SetState(settings));
    ASSERT_TRUE(line->SetRts(true));
    ASSERT_TRUE(line->SetRts(false));
    settings.ctsOutputFlow = true;
    settings.rts = serial::RtsMode::Handshake;
    ASSERT_TRUE(line->SetState(settings));
  }

  Bytes Read(std::size_t count) {
    Bytes got;
    int byte = serial::NO_BYTE;
    while (got.size() < count && line->ReadByte(byte) && byte != serial::NO_BYTE) {
      got.push_back(static_cast<std::uint8_t>(byte));
    }
    return got;
  }

  FlashFileSystem flash{1024};
  std::shared_ptr<BoardModel> board;
  std::unique_ptr<BoardLineDriver> line;
};

TEST_F(BoardLineDriverTest, ReadEndsWithNoByteAfterItsTimeOut) {
  Start({});
  const Time before = SteadyNow();
  int byte = 0;
  ASSERT_TRUE(line->ReadByte(byte));
  EXPECT_EQ(byte, serial::NO_BYTE);
  EXPECT_GE(SteadyNow() - before, 50ms);
}

TEST_F(BoardLineDriverTest, WriteWaitsForCtsAndIsDroppedAfterItsTimeOut) {
  BoardConfig config;
  config.ctsHold = BoardConfig::CtsHold{1, 600ms};
  Start(config);
  for (const std::uint8_t byte : {0x7F, 0x7F, 0x04}) ASSERT_TRUE(line->WriteByte(byte));
  // CTS is off for 600 ms after the 0x04: this byte waits 100 ms and is lost.
  ASSERT_TRUE(line->WriteByte(0x0C));
  EXPECT_EQ(Read(5), (Bytes{0x7F, 0x7F, 0x04, 0x04, 0x00}));
  // With a write time-out longer than the rest of the hold, the next byte
  // waits for CTS, then goes.
  ASSERT_TRUE(line->SetTimeouts(serial::LineTimeouts{2000, 0, 50, 0, 2000}));
  const Time before = SteadyNow();
  ASSERT_TRUE(line->WriteByte(0x04));
  EXPECT_GE(SteadyNow() - before, 40ms);
  EXPECT_EQ(Read(3), (Bytes{0x04, 0x04, 0x00}));
  const ConnectionReport& report = board->Finish(SteadyNow());
  EXPECT_EQ(HexBytes(report.fromHost), "7F 7F 04 04");
  EXPECT_EQ(report.receivedWhileCtsInactive, 0);
}

TEST_F(BoardLineDriverTest, PortDropsRtsWhenItsInputQueueFillsAndTheBoardWaits) {
  BoardConfig config;
  config.garbageAfterSync = 20;
  config.pacing.enabled = true;
  Start(config);
  ASSERT_TRUE(line->SetQueueSizes(8, 8));
  for (const std::uint8_t byte : {0x0F, 0x0F}) ASSERT_TRUE(line->WriteByte(byte));
  std::size_t waiting = 0;
  const Time deadline = SteadyNow() + 1s;
  while (waiting < 6 && SteadyNow() < deadline) ASSERT_TRUE(line->InputCount(waiting));
  ASSERT_GE(waiting, 6u);  // three quarters of the queue: RTS off
  std::this_thread::sleep_for(10ms);
  std::size_t later = 0;
  ASSERT_TRUE(line->InputCount(later));
  EXPECT_LE(later, waiting + 1);  // only the byte already under way came
  Bytes expected{0x0F, 0x0F};
  for (int i = 0; i < 20; ++i) expected.push_back(i % 2 == 0 ? 0x55 : 0xAA);
  EXPECT_EQ(Read(22), expected);  // reading drains the queue: RTS on, the rest comes
  const ConnectionReport& report = board->Finish(SteadyNow());
  ASSERT_GE(report.rtsEdges.size(), 5u);
  EXPECT_FALSE(report.rtsEdges[3].active);
  EXPECT_TRUE(report.rtsEdges[4].active);
}

TEST_F(BoardLineDriverTest, LostLineFailsEveryCall) {
  BoardConfig config;
  config.disconnectAtByte = 1;
  Start(config);
  for (const std::uint8_t byte : {0x7F, 0x7F, 0x00}) ASSERT_TRUE(line->WriteByte(byte));
  int byte = 0;
  std::uint32_t status = 0;
  EXPECT_EQ(Read(2), Bytes{});
  EXPECT_FALSE(line->ReadByte(byte));
  EXPECT_FALSE(line->WriteByte(0x00));
  EXPECT_FALSE(line->GetModemStatus(status));
  EXPECT_EQ(line->LastError(), DRIVER_LINE_LOST);
}

}  // namespace
}  // namespace sim
