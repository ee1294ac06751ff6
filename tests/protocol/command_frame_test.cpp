/*
 * Compares the blocks built for the board with byte lists written out by hand. A data block has an
 * eight-byte head, with the size of the whole block and the load address most significant byte
 * first, followed by the data; an address block is a command byte and four address bytes. The
 * checksum is the sum of a block's bytes modulo 256 and is computed apart from the block.
 */
#include "protocol/command_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DataBlock, CarriesSizeKindAddressAndDataWithTheBoardsChecksum) {
  const Bytes data{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
  const Bytes block = protocol::BuildDataBlock(0x02, 0x1000, data);
  EXPECT_EQ(block, (Bytes{0x02, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 0x00, 0x44, 0x33, 0x22, 0x11,
                          0x88, 0x77, 0x66, 0x55}));
  // Head 0x23 plus data 0xAA and 0x1BA makes 0x287, of which the low byte remains.
  EXPECT_EQ(protocol::Checksum(block), 0x87);
}

TEST(DataBlock, SmallAddressGivesLeadingZeroBytes) {
  const Bytes data{0x44, 0x33, 0x22, 0x11};
  const Bytes block = protocol::BuildDataBlock(0x00, 0x400, data);
  EXPECT_EQ(block, (Bytes{0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(protocol::Checksum(block), 0xBB);
}

// 300 data bytes and the head of 8 make 308, which is 0x134: 0x01 in the high byte, 0x34 in the
// low one.
TEST(DataBlock, SizeAboveOneByteFillsTheHighByte) {
  const Bytes data(300, 0xAA);
  const Bytes block = protocol::BuildDataBlock(0x02, 0, data);
  ASSERT_EQ(block.size(), 308u);
  EXPECT_EQ(block[1], 0x01);
  EXPECT_EQ(block[2], 0x34);
}

TEST(DataBlock, WithoutDataIsItsHeadAlone) {
  EXPECT_EQ(protocol::BuildDataBlock(0x02, 0xDEADBEEF, {}),
            (Bytes{0x02, 0x00, 0x08, 0x01, 0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(AddressBlock, IsCommandAndAddressMostSignificantFirst) {
  const Bytes block = protocol::BuildAddressBlock(0x01, 0x1000);
  EXPECT_EQ(block, (Bytes{0x01, 0x00, 0x00, 0x10, 0x00}));
  EXPECT_EQ(protocol::Checksum(block), 0x11);

  const Bytes high = protocol::BuildAddressBlock(0x05, 0x80000000);
  EXPECT_EQ(high, (Bytes{0x05, 0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(protocol::Checksum(high), 0x85);
}

TEST(Checksum, WrapsModulo256) {
  // 0xFF + 0xFF + 0x03 is 0x201, so 0x01 remains.
  EXPECT_EQ(protocol::Checksum(Bytes{0xFF, 0xFF, 0x03}), 0x01);
  EXPECT_EQ(protocol::Checksum(Bytes{}), 0x00);
}

}  // namespace
