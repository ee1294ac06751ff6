// The board's side of the line: its rate, the wake-up by an RTS pulse and
// CTS, the sync pairs, flow control and pacing.

#include "tests/sim/board/board_line.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(GarbleByte, NeverYieldsASyncOrCommandByte) {
  for (int value = 0; value < 256; ++value) {
    const std::uint8_t garbled = GarbleByte(static_cast<std::uint8_t>(value));
    EXPECT_NE(garbled, SYNC_BYTE_FLASH);
    EXPECT_NE(garbled, SYNC_BYTE_RAM);
    EXPECT_GE(garbled, 0x80) << "a command byte is below 0x06";
  }
}

TEST(BoardLine, PairsAtTheOtherRateGetNoMatchingAnswer) {
  BoardConfig config;
  config.rate = BOARD_RATE_SLOW;
  BoardLine line(config);
  line.Wake(BOARD_RATE_FAST);
  EXPECT_EQ(line.Send({0x7F, 0x7F}), Bytes{});
  line.Format(BOARD_RATE_SLOW);
  EXPECT_EQ(line.Send({0x7F, 0x7F}), (Bytes{0x7F, 0x7F}));
  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_EQ(report.fromHost, (Bytes{0xBF, 0xBF, 0x7F, 0x7F}));
  EXPECT_EQ(report.garbledFromHost, 2);
  EXPECT_EQ(report.syncPairsAnswered, 1);
}

TEST(BoardLine, BoardBytesAtAHostOfAnotherRateArriveGarbled) {
  BoardLine line;
  line.SyncFlash();
  line.Format(BOARD_RATE_SLOW);
  // 0x00 reaches the board as 0x80, an unknown command that it echoes; the
  // echo reaches the host garbled once more.
  EXPECT_EQ(line.Send({0x00}), (Bytes{0xC0}));
}

TEST(BoardLine, FramingOtherThan8N1IsAMismatchToo) {
  BoardLine line;
  line.Wake();
  line.board.SetHostFormat(LineFormat{BOARD_RATE_FAST, 8, true, 1}, line.now);
  EXPECT_EQ(line.Send({0x7F, 0x7F}), Bytes{});
}

TEST(BoardLine, SyncIsAnsweredFromTheConfiguredPairOn) {
  BoardConfig config;
  config.answerFromPair = 3;
  BoardLine line(config);
  line.Wake();
  EXPECT_EQ(line.Send({0x7F, 0x7F}), Bytes{});
  EXPECT_EQ(line.Send({0x7F, 0x7F}), Bytes{});
  EXPECT_EQ(line.Send({0x7F, 0x7F}), (Bytes{0x7F, 0x7F}));
  EXPECT_EQ(line.Send({0x7F, 0x7F}), (Bytes{0x7F, 0x7F}));
  EXPECT_EQ(line.board.Finish(line.now).syncPairsAnswered, 2);
}

TEST(BoardLine, EarlierPairsCanGetAnotherAnswer) {
  BoardConfig config;
  config.answerFromPair = 2;
  config.earlierPairAnswer = 0x55;
  BoardLine line(config);
  line.Wake();
  EXPECT_EQ(line.Send({0x7F, 0x7F}), (Bytes{0x55}));
  EXPECT_EQ(line.Send({0x7F, 0x7F}), (Bytes{0x7F, 0x7F}));
}

TEST(BoardLine, NonSyncBytesBeforeTheSyncAreIgnored) {
  BoardLine line;
  line.Wake();
  EXPECT_EQ(line.Send({0x00, 0x55}), Bytes{});
  EXPECT_EQ(line.Send({0x0F, 0x0F}), (Bytes{0x0F, 0x0F}));
  EXPECT_EQ(line.board.Finish(line.now).ignoredFromHost, 2);
}

TEST(BoardWake, CtsGoesActiveTheDelayAfterThePulse) {
  BoardLine line;
  EXPECT_FALSE(line.board.Cts(line.now));
  line.Format(BOARD_RATE_FAST);
  EXPECT_EQ(line.Send({0x7F, 0x7F}), Bytes{});  // asleep: not listening
  line.board.SetRts(true, line.now);
  line.board.SetRts(false, line.now);
  line.Handshake(true);
  EXPECT_EQ(line.board.NextEvent(), line.now + 300ms);
  line.Pass(300ms - 1ns);
  EXPECT_FALSE(line.board.Cts(line.now));
  line.Pass(1ns);
  EXPECT_TRUE(line.board.Cts(line.now));
  EXPECT_EQ(line.board.TakeCtsChanges(), std::vector<bool>{true});
  EXPECT_EQ(line.Send({0x7F, 0x7F}), (Bytes{0x7F, 0x7F}));

  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_EQ(report.wakePulses, 1);
  ASSERT_EQ(report.rtsEdges.size(), 3u);  // the pulse, then the handshake's RTS
  EXPECT_TRUE(report.rtsEdges[2].active);
  ASSERT_EQ(report.ctsEdges.size(), 1u);
  EXPECT_DOUBLE_EQ(report.ctsEdges[0].atMs, 300.0);
  EXPECT_TRUE(report.finalHandshake);
  EXPECT_EQ(report.finalHostRate, BOARD_RATE_FAST);
}

TEST(BoardWake, ActiveCtsDropsAtThePulseAndComesBack) {
  BoardConfig config;
  config.ctsActiveAtStart = true;
  config.ctsDelay = 0ms;
  BoardLine line(config);
  EXPECT_TRUE(line.board.Cts(line.now));
  line.Wake();
  // Both edges are there even though no time passed between them.
  EXPECT_EQ(line.board.TakeCtsChanges(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(line.board.Cts(line.now));
}

TEST(BoardWake, DropCanComeLaterOrNever) {
  BoardConfig config;
  config.ctsActiveAtStart = true;
  config.ctsDropDelay = 80ms;
  config.ctsDelay = 150ms;
  BoardLine line(config);
  line.Wake();  // passes the 150 ms
  const ConnectionReport& report = line.board.Finish(line.now);
  ASSERT_EQ(report.ctsEdges.size(), 2u);
  EXPECT_DOUBLE_EQ(report.ctsEdges[0].atMs, 80.0);
  EXPECT_DOUBLE_EQ(report.ctsEdges[1].atMs, 150.0);

  config.ctsDropDelay.reset();
  BoardLine deaf(config);
  deaf.Wake();
  EXPECT_TRUE(deaf.board.TakeCtsChanges().empty());
  EXPECT_EQ(deaf.board.Finish(deaf.now).wakePulses, 0);
}

TEST(BoardWake, NeverReadyBoardKeepsCtsInactive) {
  BoardConfig config;
  config.ctsNeverReady = true;
  BoardLine line(config);
  line.Wake();
  EXPECT_EQ(line.board.NextEvent(), std::nullopt);
  EXPECT_FALSE(line.board.Cts(line.now));
  EXPECT_EQ(line.Send({0x7F, 0x7F}), Bytes{});
  EXPECT_EQ(line.board.Finish(line.now).receivedWhileCtsInactive, 2);
}

TEST(BoardWake, RtsRaisedByTheHandshakeIsNoPulse) {
  BoardLine line;
  line.Format(BOARD_RATE_FAST);
  line.Handshake(true);
  line.Handshake(false);  // RTS up and down, but driven by the port
  line.Pass(1s);
  EXPECT_FALSE(line.board.Cts(line.now));
  EXPECT_EQ(line.board.Finish(line.now).wakePulses, 0);
}

TEST(BoardFlowControl, OutputWaitsWhileTheHostsRtsIsOff) {
  BoardLine line;
  line.SyncFlash();
  line.board.SetRts(false, line.now);
  EXPECT_EQ(line.Send({0x04}), Bytes{});
  line.board.SetRts(true, line.now);
  EXPECT_EQ(line.Collect(), (Bytes{0x04, 0x04, 0x00}));
}

TEST(BoardFlowControl, WithoutTheHandshakeRtsHoldsNothing) {
  BoardLine line;
  line.SyncFlash();
  line.board.SetHandshake(false, line.now);
  line.board.SetRts(false, line.now);
  EXPECT_EQ(line.Send({0x04}), (Bytes{0x04, 0x04, 0x00}));
}

// The board's UART: while RTS holds its output the loader stops reading
// once 16 answers wait, the receive FIFO holds 16 more bytes, and the rest
// is lost; once RTS rises everything kept is answered, in order.
TEST(BoardUart, BytesPastTheReceiveFifoAreLostWhileTheOutputIsHeld) {
  BoardLine line;
  line.SyncRam();
  line.board.SetRts(false, line.now);
  Bytes sent;
  for (int i = 0; i < 100; ++i) sent.push_back(static_cast<std::uint8_t>(0x10 + i));
  EXPECT_EQ(line.Send(sent), Bytes{});
  EXPECT_EQ(line.board.Report().overrunFromHost, 100U - 32U);
  line.board.SetRts(true, line.now);
  EXPECT_EQ(line.Collect(), Bytes(sent.begin(), sent.begin() + 32));
  EXPECT_EQ(line.board.Report().bytesFromHost, 2U + 32U);
}

// The host's side holds 64 KiB of the board's bytes; without flow control
// nothing holds the board, and what comes past a full queue is lost.
TEST(BoardUart, BytesPastTheHostsFullInputQueueAreLost) {
  BoardLine line;
  line.SyncRam();
  line.Handshake(false);
  for (int i = 0; i < 70000; ++i) line.board.SendToBoard(0x11, line.now);
  EXPECT_EQ(line.board.ArrivedCount(line.now), 65536U);
  EXPECT_EQ(line.board.Report().overrunAtHost, 70000U - 65536U);
  EXPECT_EQ(line.board.Report().overrunFromHost, 0U);
}

TEST(BoardFlowControl, ConfiguredCtsHoldDropsCtsAfterThatByte) {
  BoardConfig config;
  config.ctsHold = BoardConfig::CtsHold{2, 30ms};
  BoardLine line(config);
  line.SyncFlash();
  line.board.SendToBoard(0x00, line.now);
  EXPECT_TRUE(line.board.Cts(line.now));
  line.board.SendToBoard(0x41, line.now);
  EXPECT_FALSE(line.board.Cts(line.now));
  EXPECT_EQ(line.Collect(), (Bytes{0x00, 0x41}));  // echoed all the same
  line.Pass(30ms);
  EXPECT_TRUE(line.board.Cts(line.now));
  EXPECT_EQ(line.board.Finish(line.now).ctsEdges.size(), 3u);
}

TEST(BoardPacing, EachByteCostsItsWireTimeAndTheTurnaround) {
  BoardConfig config;
  config.pacing = {true, 20us};
  BoardLine line(config);
  line.SyncFlash();
  const Time sent = line.now;
  const Duration byteTime = ByteTime(BOARD_RATE_FAST);
  EXPECT_EQ(byteTime, 86805ns);
  line.board.SendToBoard(0x04, sent);  // echo, checksum, result: one after another
  const Time firstDue = sent + byteTime + 20us + byteTime;
  EXPECT_EQ(line.board.TakeArrived(firstDue - 1ns), std::nullopt);
  EXPECT_EQ(line.board.TakeArrived(firstDue), 0x04);
  EXPECT_EQ(line.board.TakeArrived(firstDue + byteTime - 1ns), std::nullopt);
  EXPECT_EQ(line.board.TakeArrived(firstDue + byteTime), 0x04);
  EXPECT_EQ(line.board.TakeArrived(firstDue + 2 * byteTime), 0x00);
}

TEST(BoardPacing, ABlockSentAtOnceQueuesOnTheWire) {
  BoardConfig config;
  config.rate = BOARD_RATE_SLOW;
  config.pacing = {true, 0us};
  BoardLine line(config);
  line.Wake(BOARD_RATE_SLOW);
  const Duration byteTime = ByteTime(BOARD_RATE_SLOW);
  const Time sent = line.now;
  line.board.SendToBoard(0x0F, sent);
  line.board.SendToBoard(0x0F, sent);
  // The second byte starts when the first is through and is echoed one
  // byte time after the first echo.
  EXPECT_EQ(line.board.ArrivedCount(sent + 3 * byteTime - 1ns), 1u);
  EXPECT_EQ(line.board.ArrivedCount(sent + 3 * byteTime), 2u);
}

TEST(BoardPacing, HostBytesStillOnTheWireArriveAtTheEnd) {
  BoardConfig config;
  config.pacing = {true, 0us};
  BoardLine line(config);
  line.SyncFlash();
  line.board.SendToBoard(0x04, line.now);
  line.board.SetHandshake(false, line.now);
  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_EQ(report.commands.size(), 1u);
  EXPECT_EQ(report.fromHost.back(), 0x04);
}

}  // namespace
}  // namespace sim
