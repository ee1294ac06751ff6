/*
 * Reads the head fields of a lane line at fixed offsets from its "%" and tests the line's
 * checksum. Both readers find the "%" through HeaderPlace and take their numbers through Digits,
 * which gives nothing instead of a partial value, so a short or damaged line leaves fields empty
 * and does not fail.
 */
#include "check/lanes/record_line_fields.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "lanes/hex_digit.h"

namespace check {

namespace {

using lanes::HexDigitValue;

// Offsets from the "%".
constexpr std::size_t BLOCK_LENGTH_OFFSET = 1;
constexpr std::size_t BLOCK_TYPE_OFFSET = 3;
constexpr std::size_t CHECKSUM_OFFSET = 4;
constexpr std::size_t ADDRESS_WIDTH_OFFSET = 6;
constexpr std::size_t ADDRESS_OFFSET = 7;
constexpr std::size_t CHECKSUM_DIGITS = 2;

// Exactly `width` hex digits at the place, or nothing.
std::optional<std::uint32_t> Digits(std::string_view text, std::size_t place, std::size_t width) {
  if (place + width > text.size()) return std::nullopt;
  // Eight digits fill the 32 bits, so callers must not ask for more.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const int digit = HexDigitValue(text[place + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Only spaces are skipped: a line that starts with a tab, or holds nothing but spaces, has no
// head.
std::optional<std::size_t> HeaderPlace(std::string_view line) {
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
  layout.blockLength = Digits(line, *header + BLOCK_LENGTH_OFFSET, 2);
  layout.blockType = Digits(line, *header + BLOCK_TYPE_OFFSET, 1);
  layout.addressWidth = Digits(line, *header + ADDRESS_WIDTH_OFFSET, 1);
  // An address of more than 8 digits would not fit the value Digits returns, so it is left empty
  // while its width is still reported.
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
  // Every digit's value counts but the checksum's own; other characters
  // count nothing. Summed over all, the checksum's taken off after.
  const auto value = [](char c) { return static_cast<std::uint32_t>(std::max(HexDigitValue(c), 0)); };
  // For "%0962510AB" the nine characters after the "%" add up to 44; less the checksum's 2 and 5
  // that leaves 37, which is 25 hex and agrees with the field.
  std::uint32_t sum = 0;
  for (const char c : record) sum += value(c);
  // The offsets count from the "%", which the record leaves out, hence one less. A block length
  // below 5 ends the record before the checksum does, and a digit that was never added must not be
  // taken off.
  for (const std::size_t place : {CHECKSUM_OFFSET - 1, CHECKSUM_OFFSET}) {
    if (place < record.size()) sum -= value(record[place]);
  }
  sum &= 0xFF;
  if (sum == *stated) return std::nullopt;
  return ChecksumMismatch{*stated, sum};
}

}  // namespace check
