/*
 * Builds big-endian fields one byte at a time, each Take telling the caller when the last byte is
 * in.
 */
#include "sim/board/data_block_decoder.h"

#include "board_protocol/board_constants.h"

using namespace board_protocol;

namespace sim {

namespace {
constexpr std::uint32_t COMMAND_AND_SIZE = 3;
}

bool DataBlockDecoder::Take(std::uint8_t byte) {
  if (sizeBytes < 2) {
    size = (size << 8) | byte;
    ++sizeBytes;
    return sizeBytes == 2 && size <= COMMAND_AND_SIZE;
  }
  body.push_back(byte);
  // The size also counts the command byte and two size bytes, which body lacks: size 10 ends at
  // the seventh body byte.
  return body.size() + COMMAND_AND_SIZE >= size;
}

std::optional<DataBlock> DataBlockDecoder::Block() const {
  if (size < DATA_BLOCK_HEAD || body.empty() || body[0] != RECORD_KIND_DATA) return std::nullopt;
  DataBlock block;
  for (int i = 1; i <= 4; ++i) block.address = (block.address << 8) | body[i];
  block.payload.assign(body.begin() + 5, body.end());
  return block;
}

bool AddressDecoder::Take(std::uint8_t byte) {
  address = (address << 8) | byte;
  return ++count == 4;
}

}  // namespace sim
