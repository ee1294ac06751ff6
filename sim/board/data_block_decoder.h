#pragma once
// The data block both loaders receive after their command byte: size N (two
// bytes, most significant first, counting the whole block with command byte
// and size), RECORD_KIND_DATA, four address bytes (most significant first),
// then N - 8 data bytes. Also the four-byte big-endian start address.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/board/flash_file_system.h"

namespace sim {

class DataBlockDecoder {
 public:
  // Takes the next byte after the command byte. True when it was the last
  // byte of the block (as its size says; a size below 3 ends the block with
  // its size bytes).
  bool Take(std::uint8_t byte);

  // The block once complete; nothing when it is malformed (size below 8 or
  // another record kind).
  std::optional<DataBlock> Block() const;

 private:
  std::uint32_t size = 0;
  int sizeBytes = 0;
  std::vector<std::uint8_t> body;  // after the size bytes
};

class AddressDecoder {
 public:
  // True when the fourth byte arrived.
  bool Take(std::uint8_t byte);
  std::uint32_t Address() const { return address; }

 private:
  std::uint32_t address = 0;
  int count = 0;
};

}  // namespace sim
