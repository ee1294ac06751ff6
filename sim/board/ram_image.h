#pragma once
// The board's memory as the RAM loader's data blocks wrote it, by byte
// address: contiguous segments, a later write overwriting an earlier one
// where they overlap. Laid out as the binary that the lane files were split
// from, so that it compares with that binary byte for byte.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim {

class RamImage {
 public:
  // Writes the bytes from byte address on; addresses past 0xFFFFFFFF wrap
  // to 0.
  void Write(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // Writes the words of a data block. Lane addresses count 32-bit words and
  // each word arrives .X3 byte first, so word k of the block goes to byte
  // address 4 * (wordAddress + k), the byte order reversed: its .X0 byte
  // lowest, its .X3 byte highest. Byte addresses are taken modulo 2^32. Data
  // that end inside a word fill that word from its .X3 byte down.
  void WriteLaneWords(std::uint32_t wordAddress, std::span<const std::uint8_t> laneBytes);

  // Start address -> content, no two segments overlapping or touching.
  const std::map<std::uint32_t, std::vector<std::uint8_t>>& Segments() const { return segments; }

 private:
  void WriteWithoutWrap(std::uint64_t address, std::span<const std::uint8_t> bytes);

  std::map<std::uint32_t, std::vector<std::uint8_t>> segments;
};

}  // namespace sim
