/*
 * Builds the byte blocks of commands that carry an address, with multi-byte fields high byte
 * first. Neither builder appends a checksum; Checksum computes it separately over the bytes it is
 * given.
 */
#include "protocol/command_frame.h"

#include <numeric>

namespace protocol {

namespace {

void AppendAddress(std::vector<std::uint8_t>& block, std::uint32_t address) {
  // 0x80001234 is appended as 80 00 12 34.
  for (int shift = 24; shift >= 0; shift -= 8) {
    block.push_back(static_cast<std::uint8_t>(address >> shift));
  }
}

}  // namespace

std::uint8_t Checksum(std::span<const std::uint8_t> bytes) {
  // The cast keeps the sum modulo 256: FF and 02 give 01.
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::vector<std::uint8_t> BuildDataBlock(std::uint8_t command, std::uint32_t loadAddress,
                                         std::span<const std::uint8_t> data) {
  // The size counts the head as well as the data and has a 16-bit field, so 0x0108 goes out as 01
  // 08. Above 65535 its upper bits would be dropped, so the data must stay short enough.
  const std::size_t blockSize = DATA_BLOCK_HEAD_SIZE + data.size();
  std::vector<std::uint8_t> block;
  block.reserve(blockSize);
  block.push_back(command);
  block.push_back(static_cast<std::uint8_t>(blockSize >> 8));
  block.push_back(static_cast<std::uint8_t>(blockSize));
  block.push_back(RECORD_KIND_DATA);
  AppendAddress(block, loadAddress);
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

std::vector<std::uint8_t> BuildAddressBlock(std::uint8_t command, std::uint32_t address) {
  std::vector<std::uint8_t> block{command};
  AppendAddress(block, address);
  return block;
}

}  // namespace protocol
