#pragma once
// What the record reader yields: one record of the four lanes, merged, the
// end of the lanes, or a format error with its console text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace lanes {

constexpr std::uint8_t BLOCK_TYPE_DATA = 6;
constexpr std::uint8_t BLOCK_TYPE_TERMINATION = 8;  // carries the start address

struct LaneRecord {
  std::uint8_t blockType = 0;      // BLOCK_TYPE_DATA or BLOCK_TYPE_TERMINATION
  std::uint8_t addressWidth = 0;   // 4, 6 or 8 address digits
  std::uint32_t loadAddress = 0;   // the .X0 lane's address; start address for termination
  std::vector<std::uint8_t> data;  // four bytes per word, .X3 byte first; empty for termination
};

// Some lane has no further line; no record was read.
struct EndOfLanes {};

// The record is malformed (or a lane could not be read). The message is the
// exact console text, "ERROR: ..." up to and including its line feed.
struct LaneFormatError {
  std::string message;
  std::size_t lane = 0;      // the lane found at fault (.X0 for a fault of all four)
  bool lanesDiffer = false;  // a field differs between two neighbouring lanes
};

using LaneScan = std::variant<LaneRecord, EndOfLanes, LaneFormatError>;

}  // namespace lanes
