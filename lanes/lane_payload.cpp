/*
 * Adds up the data bytes of the records ahead by reading them, then seeks the files back so the
 * same records can be read again.
 */
#include "lanes/lane_payload.h"

#include <array>
#include <cstdio>
#include <variant>

#include "lanes/lane_reader.h"

namespace lanes {

namespace {

// Takes each file back to where it was; false when one cannot be.
bool Return(LaneSet& lanes, const std::array<long, 4>& positions) {
  bool returned = true;
  // The seek stands before the && so that the remaining files are still taken back after one
  // fails.
  for (std::size_t lane = 0; lane < lanes.files.size(); ++lane)
    returned = std::fseek(lanes.files[lane], positions[lane], SEEK_SET) == 0 && returned;
  return returned;
}

}  // namespace

std::optional<std::uint64_t> PayloadBytes(LaneSet& lanes) {
  std::array<long, 4> positions{};
  // All positions are taken before the first read, so a failing ftell gives nullopt with nothing
  // consumed.
  for (std::size_t lane = 0; lane < lanes.files.size(); ++lane) {
    if (lanes.files[lane] == nullptr) return std::nullopt;
    positions[lane] = std::ftell(lanes.files[lane]);
    if (positions[lane] < 0) return std::nullopt;
  }
  std::uint64_t bytes = 0;
  for (;;) {
    LaneScan scan = ReadLaneRecord(lanes);
    const auto* record = std::get_if<LaneRecord>(&scan);
    if (record == nullptr || record->blockType == BLOCK_TYPE_TERMINATION) {
      const bool known = !std::holds_alternative<LaneFormatError>(scan);
      // Return is called first, so the files go back after a format error too.
      if (!Return(lanes, positions) || !known) return std::nullopt;
      return bytes;
    }
    bytes += record->data.size();
  }
}

}  // namespace lanes
