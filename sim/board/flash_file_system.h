#pragma once
// The board's flash file system: programs kept by name and date, with a
// capacity in data bytes and room for MAX_STORED_PROGRAMS programs. One
// object lives for the whole simulator process, so a program stored by one
// connection is still there for the next.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One data block as the board received it.
struct DataBlock {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> payload;

  bool operator==(const DataBlock&) const = default;
};

struct StoredProgram {
  std::string name;
  std::array<std::uint8_t, 6> date{};  // day, month, year (0..99), hour, minute, second
  std::uint8_t finalByte = 0;
  std::vector<DataBlock> blocks;
  std::uint32_t startAddress = 0;

  std::size_t DataBytes() const;
};

class FlashFileSystem {
 public:
  explicit FlashFileSystem(std::size_t capacityBytes) : capacityBytes(capacityBytes) {}

  bool Contains(const std::string& name) const;
  const StoredProgram* Find(const std::string& name) const;
  // Data bytes not yet taken by stored programs.
  std::size_t FreeBytes() const;
  bool Full() const { return programs.size() >= MAX_PROGRAMS; }
  // Keeps the program, replacing one of the same name.
  void Store(StoredProgram program);

  const std::vector<StoredProgram>& Programs() const { return programs; }

  static constexpr std::size_t MAX_PROGRAMS = 63;

 private:
  std::size_t capacityBytes;
  std::vector<StoredProgram> programs;
};

}  // namespace sim
