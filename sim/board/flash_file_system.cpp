/*
 * Keeps programs in a flat list searched by name, where free space is summed from the stored
 * blocks at each call.
 */
#include "sim/board/flash_file_system.h"

#include <algorithm>

namespace sim {

std::size_t StoredProgram::DataBytes() const {
  std::size_t total = 0;
  for (const DataBlock& block : blocks) total += block.payload.size();
  return total;
}

bool FlashFileSystem::Contains(const std::string& name) const { return Find(name) != nullptr; }

const StoredProgram* FlashFileSystem::Find(const std::string& name) const {
  const auto found =
      std::find_if(programs.begin(), programs.end(),
                   [&](const StoredProgram& program) { return program.name == name; });
  return found == programs.end() ? nullptr : &*found;
}

std::size_t FlashFileSystem::FreeBytes() const {
  std::size_t used = 0;
  for (const StoredProgram& program : programs) used += program.DataBytes();
  // Compared first because the unsigned difference would wrap if the stored data exceeded the
  // capacity.
  return used >= capacityBytes ? 0 : capacityBytes - used;
}

void FlashFileSystem::Store(StoredProgram program) {
  // Erasing before appending keeps names unique, so Find has at most one match.
  std::erase_if(programs, [&](const StoredProgram& kept) { return kept.name == program.name; });
  programs.push_back(std::move(program));
}

}  // namespace sim
