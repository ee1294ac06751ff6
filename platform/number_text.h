#pragma once
// Numbers read from text as the programs' own formats write them: every
// character a digit, and a value that fits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// A whole number in decimal (a leading '-' allowed) that fits in 64 bits,
// with nothing else in the text.
std::optional<std::int64_t> DecimalNumber(std::string_view text);

// Exactly two hex digits, either case.
std::optional<std::uint8_t> HexByte(std::string_view text);

}  // namespace platform
