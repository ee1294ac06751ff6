#pragma once
// The byte values of the board's resident loader, as the board sees them.
// Written for the board's side on purpose: the simulator and c6xcheck judge
// the loaders by them and must not share the loaders' definitions.

#include <cstdint>

namespace board_protocol {

// Sync bytes the host sends in pairs while it looks for the board's rate;
// the one it sends also chooses the loader the board runs.
constexpr std::uint8_t SYNC_BYTE_FLASH = 0x7F;
constexpr std::uint8_t SYNC_BYTE_RAM = 0x0F;

// Flash loader commands.
constexpr std::uint8_t CMD_START_DOWNLOAD = 0x00;      // name, 0x00, six date bytes, final byte
constexpr std::uint8_t CMD_LOAD_START_ADDRESS = 0x01;  // four address bytes, MSB first
constexpr std::uint8_t CMD_LOAD_DATA = 0x02;           // size (2), kind, address (4), data
constexpr std::uint8_t CMD_FINISH_DOWNLOAD = 0x03;     // no body; busy bytes, then a code
constexpr std::uint8_t CMD_START_PROGRAM = 0x04;       // no body; then the closing byte

// RAM loader commands.
constexpr std::uint8_t CMD_RAM_LOAD_DATA = 0x00;  // size (2), kind, address (4), data
constexpr std::uint8_t CMD_RAM_START = 0x05;      // address (4); after the checksum 0x05 again

// The only record kind a data block carries.
constexpr std::uint8_t RECORD_KIND_DATA = 0x01;
// Bytes of a data block before its data: command, size (2), kind, address (4).
constexpr std::uint32_t DATA_BLOCK_HEAD = 8;
// A load or start address: four bytes, MSB first.
constexpr int ADDRESS_BYTES = 4;
// The end of the program name in the flash header.
constexpr std::uint8_t NAME_END = 0x00;
// The flash header's date bytes: day, month, year, hour, minute, second.
constexpr int DATE_BYTES = 6;

// Flash result bytes after a checksum.
constexpr std::uint8_t RESULT_OK = 1;
constexpr std::uint8_t RESULT_NAME_EXISTS = 0;
constexpr std::uint8_t RESULT_FLASH_FULL = 0;
constexpr std::uint8_t RESULT_START_ADDRESS_FAILED = 0;
constexpr std::uint8_t RESULT_NOT_STARTED = 0;

// Completion codes of CMD_FINISH_DOWNLOAD, after any number of FINISH_BUSY.
constexpr std::uint8_t FINISH_BUSY = 0xFF;
constexpr std::uint8_t FINISH_DONE = 4;
constexpr std::uint8_t FINISH_BAD_START_DOWNLOAD = 0;
constexpr std::uint8_t FINISH_BAD_START_ADDRESS = 1;
constexpr std::uint8_t FINISH_BAD_LOAD_DATA = 2;
constexpr std::uint8_t FINISH_TOO_MANY_PROGRAMS = 3;

// The host's last byte after a started flash program; never echoed.
constexpr std::uint8_t CLOSING_BYTE = 0x0C;
// The confirmation after the RAM start block's checksum; echoed.
constexpr std::uint8_t RAM_START_CONFIRMATION = 0x05;

// The two rates the board can run at.
constexpr std::uint32_t BOARD_RATE_FAST = 115200;
constexpr std::uint32_t BOARD_RATE_SLOW = 38400;

}  // namespace board_protocol
