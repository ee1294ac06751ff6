// The faults a board can be told to show, each as the loaders would meet it.

#include <gtest/gtest.h>

#include "tests/sim/board/board_line.h"

namespace sim {
namespace {

// Each test sets one or more faults in a BoardConfig before it builds the BoardLine, syncs as one
// of the two loaders, then compares what comes back with the answer of a healthy board. BoardLine
// runs on a fake clock, so waits cost no real time. Commands and their bytes are counted from 1
// after the sync. The last byte of an expected header or data answer is the result code, and the
// one before it is the sum of the sent bytes modulo 256: 0x44 here.
const Bytes HEADER_A = {0x00, 0x41, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes DATA_1000 = {0x02, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x10, 0x00, 0x44, 0x33, 0x22, 0x11};

TEST(BoardFaults, ExtraSyncBytesComeBeforeTheFirstEchoOnly) {
  BoardConfig config;
  config.extraSyncBytesBeforeFirstEcho = 3;
  BoardLine line(config);
  line.SyncFlash();
  // The three extra bytes come after the sync pair's own answer, which SyncFlash has already
  // collected, and directly before the echo of the first command byte.
  EXPECT_EQ(line.Send({0x00}), (Bytes{0x7F, 0x7F, 0x7F, 0x00}));
  EXPECT_EQ(line.Send({0x41}), (Bytes{0x41}));
}

TEST(BoardFaults, GarbageFollowsTheSyncEcho) {
  BoardConfig config;
  config.garbageAfterSync = 3;
  BoardLine line(config);
  EXPECT_EQ(line.SyncRam(), (Bytes{0x0F, 0x0F, 0x55, 0xAA, 0x55}));
  EXPECT_EQ(line.Send({0x0F, 0x0F}), (Bytes{0x0F, 0x0F}));  // once only
}

TEST(BoardFaults, CorruptedEchoFlipsTheTopBitOfThatByteOnly) {
  BoardConfig config;
  config.corruptEcho = BoardConfig::BytePosition{2, 1};
  BoardLine line(config);
  line.SyncFlash();
  EXPECT_EQ(line.Send(HEADER_A), Echoed(HEADER_A, {0x44, 0x01}));
  Bytes expected = Echoed(DATA_1000, {0xC9, 0x01});
  // Command 2, byte 1 is 0x02, echoed as 0x02 ^ 0x80 = 0x82. The checksum stays 0xC9, the sum of
  // the bytes as sent, so only the echo shows the fault.
  expected[0] = 0x82;
  EXPECT_EQ(line.Send(DATA_1000), expected);
}

TEST(BoardFaults, WrongChecksumIsOneTooHigh) {
  BoardConfig config;
  config.wrongChecksumCommand = 1;
  BoardLine line(config);
  line.SyncRam();
  const Bytes block = {0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11};
  // The block sums to 0xBB, so command 1 answers 0xBC; the same block as command 2 gets the true
  // sum again.
  EXPECT_EQ(line.Send(block), Echoed(block, {0xBC}));
  EXPECT_EQ(line.Send(block), Echoed(block, {0xBB}));
}

TEST(BoardFaults, ResultOverrideIsSentAndActedOn) {
  BoardConfig config;
  config.resultOverrides = {{1, 0x07}, {4, 0xFE}};
  BoardLine line(config);
  line.SyncFlash();
  EXPECT_EQ(line.Send(HEADER_A).back(), 0x07);
  // The header was not answered 1, so no entry is open: the blocks are refused.
  EXPECT_EQ(line.Send(DATA_1000).back(), 0x00);
  // This start-address block is command 3, which makes the completion below command 4, the one
  // whose result is overridden with 0xFE.
  line.Send({0x01, 0x00, 0x00, 0x10, 0x00});
  EXPECT_EQ(line.Send({0x03}), (Bytes{0x03, 0x03, 0xFF, 0xFF, 0xFE}));
  EXPECT_TRUE(line.ownFlash.Programs().empty());
}

TEST(BoardFaults, ThoseTheCommandsNeverReachAreNamedInTheReport) {
  // The RAM loader's first block has 12 bytes and no result code: byte 13
  // of command 1 and command 1's result never come; its checksum does.
  BoardConfig config;
  config.corruptEcho = BoardConfig::BytePosition{1, 13};
  config.resultOverrides = {{1, 0x00}};
  config.wrongChecksumCommand = 1;
  config.disconnectAtByte = 500;
  BoardLine line(config);
  line.SyncRam();
  line.Send({0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11});
  // The wrong checksum is absent because it was applied. Only 12 bytes followed the sync, so byte
  // 500 was never reached.
  EXPECT_EQ(line.board.Finish(line.now).faultsNeverApplied,
            (std::vector<std::string>{"corrupt-echo 1:13", "result 1:0", "disconnect-at 500"}));
}

TEST(BoardFaults, BusyBytesComeAtTheirInterval) {
  BoardConfig config;
  config.busyBytes = 3;
  config.busyInterval = 500ms;
  BoardLine line(config);
  line.SyncFlash();
  const Time sent = line.now;
  // The byte goes to the board directly because Send would move the clock on through the busy
  // bytes.
  line.board.SendToBoard(0x03, sent);
  EXPECT_EQ(line.board.ArrivedCount(sent), 2u);  // echo and checksum at once
  // Busy bytes are due at 500, 1000 and 1500 ms, so two have joined the echo and checksum by now.
  EXPECT_EQ(line.board.ArrivedCount(sent + 1499ms), 4u);
  EXPECT_EQ(line.board.ArrivedCount(sent + 1500ms), 6u);  // the code with the last busy byte
}

TEST(BoardFaults, SilenceFromAByteOnStillRecordsWhatArrives) {
  BoardConfig config;
  config.silentFromByte = 3;
  BoardLine line(config);
  line.SyncFlash();
  // Bytes 1 and 2 are echoed; from byte 3 on nothing is sent, neither echo, checksum nor result.
  EXPECT_EQ(line.Send(HEADER_A), (Bytes{0x00, 0x41}));
  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_EQ(report.commands[0].bytes, HEADER_A);
  EXPECT_EQ(report.commands[0].checksum, std::nullopt);  // never sent
}

TEST(BoardFaults, DisconnectDropsTheLineAtThatByte) {
  BoardConfig config;
  config.disconnectAtByte = 2;
  BoardLine line(config);
  line.SyncFlash();
  EXPECT_EQ(line.Send({0x00, 0x41, 0x42}), (Bytes{0x00}));
  EXPECT_TRUE(line.board.Disconnected());
  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_TRUE(report.disconnected);
  // Byte 2 is recorded but not echoed, and 0x42, sent after the drop, is not recorded.
  EXPECT_EQ(report.commands[0].bytes, (Bytes{0x00, 0x41}));
}

}  // namespace
}  // namespace sim
