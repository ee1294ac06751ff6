#pragma once
// The frames that the commands of both loaders share. After a command's body
// the board answers the 8-bit checksum of every byte the PC sent for it. A
// data block carries one record of program data: command byte, block size,
// RECORD_KIND_DATA, load address, data. An address block is a command byte and
// a 32-bit address. Multi-byte fields go out most significant byte first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace protocol {

// Marks a data block's bytes as program data; follows the size field.
constexpr std::uint8_t RECORD_KIND_DATA = 0x01;

// Bytes of a data block before its data: command, size (2), kind, address (4).
constexpr std::size_t DATA_BLOCK_HEAD_SIZE = 8;

// The sum modulo 256 of the bytes: the board's answer after a command's body.
std::uint8_t Checksum(std::span<const std::uint8_t> bytes);

// command, block size (16 bits: the whole block, DATA_BLOCK_HEAD_SIZE +
// data.size()), RECORD_KIND_DATA, loadAddress (32 bits), data. The lane
// reader's line limit keeps data far below the 64 KiB the size field holds.
std::vector<std::uint8_t> BuildDataBlock(std::uint8_t command, std::uint32_t loadAddress,
                                         std::span<const std::uint8_t> data);

// command, address (32 bits): always five bytes.
std::vector<std::uint8_t> BuildAddressBlock(std::uint8_t command, std::uint32_t address);

}  // namespace protocol
