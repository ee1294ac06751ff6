#pragma once
// Reads one record at a time from the four lane files of a program in
// Extended Tektronix hex, checks that the lanes agree and merges their bytes
// into whole 32-bit words, the .X3 byte first.

#include <cstdint>
#include <optional>
#include <vector>

#include "lanes/lane_set.h"

constexpr std::uint8_t BLOCK_TYPE_DATA = 6;
constexpr std::uint8_t BLOCK_TYPE_TERMINATION = 8;  // carries the start address

struct LaneRecord {
  std::uint8_t blockType = 0;     // BLOCK_TYPE_DATA or BLOCK_TYPE_TERMINATION
  std::uint8_t addressWidth = 0;  // 4, 6 or 8 address digits
  std::uint32_t loadAddress = 0;  // the .X0 lane's address; start address for termination
  std::vector<std::uint8_t> data;  // four bytes per word, .X3 byte first; empty for termination
};

// Ends the process (the program's failure path); never returns.
using ErrorExit = void (*)();

// The load address of the last record read; after the termination record the
// program's start address. 0 before the first record.
extern std::uint32_t LoadAddress;

// The next record, or nullopt at the end of input (any lane without a further
// line). On a format error prints its message and calls errorExit.
std::optional<LaneRecord> ReadLaneRecord(LaneSet& lanes, ErrorExit errorExit);
