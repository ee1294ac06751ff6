#pragma once
// The board's memory as the RAM loader's data blocks wrote it: contiguous
// segments, a later write overwriting an earlier one where they overlap.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim {

class RamImage {
 public:
  // Writes the bytes from address on; addresses past 0xFFFFFFFF wrap to 0.
  void Write(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // Start address -> content, no two segments overlapping or touching.
  const std::map<std::uint32_t, std::vector<std::uint8_t>>& Segments() const { return segments; }

 private:
  void WriteWithoutWrap(std::uint64_t address, std::span<const std::uint8_t> bytes);

  std::map<std::uint32_t, std::vector<std::uint8_t>> segments;
};

}  // namespace sim
