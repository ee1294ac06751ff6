// The board's RAM loader driven with the byte sequences the RAM loader
// sends: data blocks into the memory image, the start block and its
// confirmation.

#include <gtest/gtest.h>

#include "tests/sim/board/board_line.h"

namespace sim {
namespace {

// Address 0x400, one data position, lanes .X3 to .X0 = 44 33 22 11.
const Bytes BLOCK_400 = {0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11};
const Bytes START_80000000 = {0x05, 0x80, 0x00, 0x00, 0x00};

TEST(RamSide, DataAndStartBlocksAreEchoedSummedAndTaken) {
  BoardLine line;
  EXPECT_EQ(line.SyncRam(), (Bytes{0x0F, 0x0F}));
  EXPECT_EQ(line.Send(BLOCK_400), Echoed(BLOCK_400, {0xBB}));
  EXPECT_EQ(line.Send(START_80000000), Echoed(START_80000000, {0x85}));
  // The loader drops its handshake before it reads the confirmation's echo;
  // the board must still send it.
  line.Handshake(false);
  EXPECT_EQ(line.Send({0x05}), (Bytes{0x05}));
  EXPECT_EQ(line.Send({0x00}), Bytes{});  // started: nothing more is read

  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_EQ(report.syncByte, 0x0F);
  ASSERT_EQ(report.commands.size(), 2u);
  EXPECT_EQ(report.commands[0].kind, "ram data");
  EXPECT_EQ(report.commands[0].checksum, 0xBB);
  EXPECT_FALSE(report.commands[0].result.has_value());
  EXPECT_EQ(report.commands[1].bytes, Echoed(START_80000000, {0x05}));
  // Word address 0x400 is byte address 0x1000, the .X0 byte lowest.
  EXPECT_EQ(report.ram.image.Segments().at(0x1000), (Bytes{0x11, 0x22, 0x33, 0x44}));
  ASSERT_EQ(report.ram.blocks.size(), 1u);
  EXPECT_EQ(report.ram.blocks[0].address, 0x400u);
  EXPECT_EQ(report.ram.blocks[0].payload, (Bytes{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(report.ram.startAddress, 0x80000000u);
  EXPECT_TRUE(report.ram.started);
  EXPECT_FALSE(report.finalHandshake);
  EXPECT_FALSE(report.finalRts);
}

// What boardsim keeps when no report is asked for: the outcome, not the
// bytes, which grow with the program.
TEST(RamSide, WithoutRecordedBytesTheReportKeepsTheOutcomeOnly) {
  BoardConfig config;
  config.recordBytes = false;
  BoardLine line(config);
  line.SyncRam();
  EXPECT_EQ(line.Send(BLOCK_400), Echoed(BLOCK_400, {0xBB}));
  line.Send(START_80000000);
  EXPECT_EQ(line.Send({0x05}), (Bytes{0x05}));

  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_TRUE(report.fromHost.empty());
  EXPECT_TRUE(report.toHost.empty());
  ASSERT_EQ(report.commands.size(), 2u);
  EXPECT_TRUE(report.commands[0].bytes.empty());
  EXPECT_EQ(report.commands[0].checksum, 0xBB);
  EXPECT_TRUE(report.ram.blocks.empty());
  EXPECT_TRUE(report.ram.image.Segments().empty());
  EXPECT_EQ(report.ram.startAddress, 0x80000000u);
  EXPECT_TRUE(report.ram.started);
}

TEST(RamSide, WrongConfirmationStartsNothing) {
  BoardLine line;
  line.SyncRam();
  line.Send(START_80000000);
  EXPECT_EQ(line.Send({0x06}), (Bytes{0x06}));
  const ConnectionReport& report = line.board.Finish(line.now);
  EXPECT_EQ(report.ram.confirmation, 0x06);
  EXPECT_FALSE(report.ram.started);
  // Back between commands: the next block is taken.
  EXPECT_EQ(line.Send(BLOCK_400), Echoed(BLOCK_400, {0xBB}));
}

TEST(RamSide, MalformedBlockIsEchoedButWritesNothing) {
  BoardLine line;
  line.SyncRam();
  const Bytes tooShort = {0x00, 0x00, 0x05, 0x01, 0x00};
  EXPECT_EQ(line.Send(tooShort), Echoed(tooShort, {0x06}));
  EXPECT_TRUE(line.board.Finish(line.now).ram.image.Segments().empty());
}

TEST(RamImage, MergesTouchingAndOverlappingWrites) {
  RamImage image;
  image.Write(0x10, Bytes{1, 2});
  image.Write(0x14, Bytes{5});
  image.Write(0x12, Bytes{3, 4});  // joins both
  image.Write(0x0F, Bytes{9, 8});  // overlaps the start
  image.Write(0x20, Bytes{7});
  EXPECT_EQ(image.Segments().size(), 2u);
  EXPECT_EQ(image.Segments().at(0x0F), (Bytes{9, 8, 2, 3, 4, 5}));
  EXPECT_EQ(image.Segments().at(0x20), (Bytes{7}));
}

TEST(RamImage, LaneWordsOfNeighbouringBlocksJoinInMemoryOrder) {
  RamImage image;
  image.WriteLaneWords(0x401, Bytes{0x48, 0x47, 0x46, 0x45});
  image.WriteLaneWords(0x3FF, Bytes{0x40, 0x3F, 0x3E, 0x3D, 0x44, 0x43, 0x42, 0x41});
  ASSERT_EQ(image.Segments().size(), 1u);
  EXPECT_EQ(image.Segments().at(0xFFC),
            (Bytes{0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}));
}

TEST(RamImage, LaneBytesEndingInsideAWordFillItFromTheTop) {
  RamImage image;
  image.WriteLaneWords(0x10, Bytes{4, 3, 2, 1, 8, 7});
  EXPECT_EQ(image.Segments().at(0x40), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(image.Segments().at(0x46), (Bytes{7, 8}));
}

TEST(RamImage, WordAddressesBeyondTheByteAddressSpaceWrap) {
  RamImage image;
  image.WriteLaneWords(0x3FFFFFFF, Bytes{4, 3, 2, 1, 8, 7, 6, 5});
  EXPECT_EQ(image.Segments().at(0xFFFFFFFC), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(image.Segments().at(0), (Bytes{5, 6, 7, 8}));
}

TEST(RamImage, WriteAcrossTheTopOfTheAddressSpaceWraps) {
  RamImage image;
  image.Write(0xFFFFFFFE, Bytes{1, 2, 3});
  EXPECT_EQ(image.Segments().at(0xFFFFFFFE), (Bytes{1, 2}));
  EXPECT_EQ(image.Segments().at(0), (Bytes{3}));
}

}  // namespace
}  // namespace sim
