#pragma once
// The four lane files of one program, <name>.X0 to <name>.X3, read as raw
// bytes (no line-end translation).

#include <array>
#include <cstdio>

namespace lanes {

struct LaneSet {
  std::array<std::FILE*, 4> files{};  // .X0, .X1, .X2, .X3; null when not open

  LaneSet() = default;
  LaneSet(const LaneSet&) = delete;
  LaneSet& operator=(const LaneSet&) = delete;
  ~LaneSet() { Close(); }

  // Closes the open files in the order .X0 to .X3.
  void Close() {
    for (auto& file : files) {
      if (file != nullptr) std::fclose(file);
      file = nullptr;
    }
  }
};

}  // namespace lanes
