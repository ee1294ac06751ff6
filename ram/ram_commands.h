#pragma once
// The RAM loader's command bytes. The board echoes every byte and answers a
// command's body with the 8-bit sum of its bytes; no result byte follows.

#include <cstdint>

namespace ram {

// Opens a data block: length (2 bytes), RECORD_KIND_DATA, address, data.
constexpr std::uint8_t CMD_RAM_LOAD_DATA = 0x00;
// Opens the start block: the start address (4 bytes, most significant first).
constexpr std::uint8_t CMD_RAM_START = 0x05;
// Sent once more after the start block's checksum; not part of the sum. The
// board echoes it and starts the program.
constexpr std::uint8_t RAM_START_CONFIRMATION = 0x05;

}  // namespace ram
