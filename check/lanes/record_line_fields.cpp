/*
 * Reads the fields of a "%" record line at fixed offsets and tests its checksum. Both public
 * readers first find the "%" with HeaderPlace and then take fields with Digits, which gives a
 * whole number or nothing, so a short or garbled line leads to empty results and not to
 * exceptions. No state is kept from line to line.
 */
#include "check/lanes/record_line_fields.h"

#include <array>
#include <cstdio>

namespace check {

namespace {

// Offsets from the "%".
constexpr std::size_t BLOCK_LENGTH_OFFSET = 1;
constexpr std::size_t BLOCK_TYPE_OFFSET = 3;
constexpr std::size_t CHECKSUM_OFFSET = 4;
constexpr std::size_t ADDRESS_WIDTH_OFFSET = 6;
constexpr std::size_t ADDRESS_OFFSET = 7;
constexpr std::size_t CHECKSUM_DIGITS = 2;

// Every character of every line passes through here: a table, not tests.
constexpr std::array<std::int8_t, 256> HEX_DIGIT_VALUES = [] {
  std::array<std::int8_t, 256> values{};
  // Zero is a real digit value, so the other characters need a mark of their own.
  values.fill(-1);
  for (int digit = 0; digit < 10; ++digit) values['0' + digit] = static_cast<std::int8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    values['A' + digit] = static_cast<std::int8_t>(10 + digit);
    values['a' + digit] = static_cast<std::int8_t>(10 + digit);
  }
  return values;
}();

// char may be signed; without the cast a byte above 7F would give an index outside the table.
int HexDigitValue(char c) { return HEX_DIGIT_VALUES[static_cast<unsigned char>(c)]; }

// Exactly `width` hex digits at the place, or nothing.
std::optional<std::uint32_t> Digits(std::string_view text, std::size_t place, std::size_t width) {
  // Checked before any character is read, as indexing a string_view past its end is undefined. The
  // width must be at most 8, the hex digits a 32-bit value can hold.
  if (place + width > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const int digit = HexDigitValue(text[place + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<std::size_t> HeaderPlace(std::string_view line) {
  // Only spaces are skipped: a line that begins with a tab, like a blank one, has no header.
  const std::size_t header = line.find_first_not_of(' ');
  if (header == std::string_view::npos || line[header] != '%') return std::nullopt;
  return header;
}

std::string Field(const std::optional<std::uint32_t>& value, const char* format) {
  if (!value) return "?";
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(*value));
  return text;
}

}  // namespace

std::optional<RecordLayout> ReadRecordLayout(std::string_view line) {
  const auto header = HeaderPlace(line);
  if (!header) return std::nullopt;
  RecordLayout layout;
  // Each field is read on its own, so one bad digit empties that field alone; only the load
  // address depends on another, the width. "%0E624880000000" gives length 14, type 6, width 8 and
  // address 80000000 hex.
  layout.blockLength = Digits(line, *header + BLOCK_LENGTH_OFFSET, 2);
  layout.blockType = Digits(line, *header + BLOCK_TYPE_OFFSET, 1);
  layout.addressWidth = Digits(line, *header + ADDRESS_WIDTH_OFFSET, 1);
  // The width digit can be as high as F, but more than 8 address digits would overflow 32 bits, so
  // the address is then left empty.
  if (layout.addressWidth && *layout.addressWidth <= 8)
    layout.loadAddress = Digits(line, *header + ADDRESS_OFFSET, *layout.addressWidth);
  return layout;
}

std::string DescribeLayout(const RecordLayout& layout) {
  return "length " + Field(layout.blockLength, "%02X") + ", type " + Field(layout.blockType, "%X") +
         ", address width " + Field(layout.addressWidth, "%X");
}

std::optional<ChecksumMismatch> CheckTektronixChecksum(std::string_view line) {
  const auto header = HeaderPlace(line);
  if (!header) return std::nullopt;
  const auto blockLength = Digits(line, *header + BLOCK_LENGTH_OFFSET, 2);
  const auto stated = Digits(line, *header + CHECKSUM_OFFSET, CHECKSUM_DIGITS);
  if (!blockLength || !stated) return std::nullopt;
  // The record is the block length's characters after the "%"; a line cut
  // short holds fewer, and those are what the sum can cover.
  const std::string_view record = line.substr(*header + 1, *blockLength);
  std::uint32_t sum = 0;
  for (std::size_t place = 0; place < record.size(); ++place) {
    // The offsets count from the "%", while `record` begins one character later, so the checksum's
    // digits stand at places 3 and 4.
    if (place == CHECKSUM_OFFSET - 1 || place == CHECKSUM_OFFSET) continue;
    const int digit = HexDigitValue(record[place]);
    // Skips the -1 of a character that is no hex digit, which would otherwise wrap the unsigned
    // sum.
    if (digit > 0) sum += static_cast<std::uint32_t>(digit);
  }
  // For "%0E624880000000" the digits 0, E, 6, 8 and 8 and the zeros add up to 36, or 24 hex, which
  // agrees with the stated 24.
  sum &= 0xFF;
  if (sum == *stated) return std::nullopt;
  return ChecksumMismatch{*stated, sum};
}

}  // namespace check
