// The record reader's console texts are all made here, in Fail(...) calls.
// They are the loaders' contract with their users and their scripts: each is
// kept letter for letter as the loaders have always printed it, the spelling
// "Alwys" and the field names ("LoadAddress Width") included, on purpose.

#include "lanes/lane_record_scan.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "lanes/hex_digit.h"

namespace lanes {

namespace {

// A field's place, counted from the "%", and its number of digits.
struct Field {
  std::size_t offset;
  std::size_t width;
};

constexpr Field BLOCK_LENGTH_FIELD{1, 2};
constexpr Field BLOCK_TYPE_FIELD{3, 1};
constexpr Field CHECKSUM_FIELD{4, 2};
constexpr Field ADDRESS_WIDTH_FIELD{6, 1};
constexpr std::size_t ADDRESS_OFFSET = 7;
constexpr std::size_t DATA_VALUE_WIDTH = 2;
// The characters that the block length counts ahead of the address: block
// length, block type, checksum and address width.
constexpr int CHARACTERS_BEFORE_ADDRESS = 6;

struct LaneText {
  LaneLine line;
  std::size_t header = 0;  // place of the "%", behind the leading spaces
};

using Lanes = std::array<LaneText, LANE_COUNT>;
using LaneValues = std::array<std::uint32_t, LANE_COUNT>;

std::string LaneName(std::size_t lane) { return ".X" + std::to_string(lane); }

// lane: the lane at fault, .X0 for a fault of all four; lanesDiffer: a
// field differs between that lane and the one before.
LaneFormatError Fail(std::string message, std::size_t lane = 0, bool lanesDiffer = false) {
  return LaneFormatError{std::move(message), lane, lanesDiffer};
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// White space skipped, then up to `width` hexadecimal digits, at least one;
// nullopt when the field is missing. Fewer digits than the width are taken as
// they stand, except where the digits run into the cut of a line longer than
// the line limit: the rest of that field lies beyond the cut, and taking the
// first half of a value would load a wrong byte.
std::optional<std::uint32_t> ScanHexField(const LaneLine& line, std::size_t position,
                                          std::size_t width) {
  const std::string& text = line.text;
  while (position < text.size() && IsWhiteSpace(text[position])) ++position;
  std::uint32_t value = 0;
  std::size_t digits = 0;
  while (digits < width && position + digits < text.size()) {
    const int digit = HexDigitValue(text[position + digits]);
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(digit);
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (line.cut && digits < width && position + digits == text.size()) return std::nullopt;
  return value;
}

std::optional<LaneFormatError> ScanEveryLane(const Lanes& lanes, Field field,
                                             const char* missingField, LaneValues& values) {
  for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
    const auto value =
        ScanHexField(lanes[lane].line, lanes[lane].header + field.offset, field.width);
    if (!value) {
      return Fail("ERROR: There Must Alwys Be " + std::string(missingField) + " In " +
                      LaneName(lane) + " File\n",
                  lane);
    }
    values[lane] = *value;
  }
  return std::nullopt;
}

std::optional<LaneFormatError> CompareNeighbourLanes(const LaneValues& values,
                                                     const char* fieldName) {
  for (std::size_t lane = 0; lane + 1 < LANE_COUNT; ++lane) {
    if (values[lane] != values[lane + 1]) {
      return Fail("ERROR: " + std::string(fieldName) + " Of " + LaneName(lane) + " File And " +
                      LaneName(lane + 1) + " File Must Be The Same\n",
                  lane + 1, true);
    }
  }
  return std::nullopt;
}

}  // namespace

LaneScan ScanLaneRecord(const std::array<LaneLines*, LANE_COUNT>& sources) {
  Lanes lanes;
  for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
    auto line = sources[lane]->NextLine();
    if (!line) {
      if (sources[lane]->ReadFailed())
        return Fail("ERROR: Cannot Read " + LaneName(lane) + " File\n", lane);
      return EndOfLanes{};
    }
    lanes[lane].line = std::move(*line);
  }

  for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
    const std::string& text = lanes[lane].line.text;
    const std::size_t header = text.find_first_not_of(' ');
    if (header == std::string::npos || text[header] != '%') {
      return Fail("ERROR: First Character In " + LaneName(lane) + " Line Must Always Be %\n", lane);
    }
    lanes[lane].header = header;
  }

  LaneValues blockLength{};
  if (auto error =
          ScanEveryLane(lanes, BLOCK_LENGTH_FIELD, "Two Block Length Characters", blockLength))
    return *error;
  if (auto error = CompareNeighbourLanes(blockLength, "Block Lengths")) return *error;

  LaneValues blockType{};
  if (auto error = ScanEveryLane(lanes, BLOCK_TYPE_FIELD, "A Block Length Character", blockType))
    return *error;
  if (auto error = CompareNeighbourLanes(blockType, "Block Types")) return *error;
  if (blockType[0] != BLOCK_TYPE_DATA && blockType[0] != BLOCK_TYPE_TERMINATION) {
    return Fail("ERROR: Illegal LoadAddress Width " +
                std::string(1, "0123456789abcdef"[blockType[0]]) + " In .X0...X3 File\n");
  }

  // Every lane must carry a checksum, but its value has never been tested.
  LaneValues checksums{};
  if (auto error = ScanEveryLane(lanes, CHECKSUM_FIELD, "A Checksum Character", checksums))
    return *error;

  LaneValues addressWidth{};
  if (auto error = ScanEveryLane(lanes, ADDRESS_WIDTH_FIELD, "A Length Of Load Address Character",
                                 addressWidth))
    return *error;
  if (auto error = CompareNeighbourLanes(addressWidth, "Address Lengths")) return *error;
  const std::uint32_t width = addressWidth[0];
  if (width != 4 && width != 6 && width != 8) {
    return Fail("ERROR: Illegal LoadAddress Width " + std::to_string(width) +
                " In .X0...X3 File\n");
  }

  // Only the .X0 lane's address is read; the other lanes' addresses are
  // stepped over by the same width.
  const auto address = ScanHexField(lanes[0].line, lanes[0].header + ADDRESS_OFFSET, width);
  if (!address) return Fail("ERROR: Something Wrong With LoadAddress In .X0...X3 File\n");

  LaneRecord record;
  record.blockType = static_cast<std::uint8_t>(blockType[0]);
  record.addressWidth = static_cast<std::uint8_t>(width);
  record.loadAddress = *address;
  if (record.blockType != BLOCK_TYPE_DATA) return record;

  // One 32-bit word per pair position, its .X3 byte first.
  const int dataCharacters =
      static_cast<int>(blockLength[0]) - CHARACTERS_BEFORE_ADDRESS - static_cast<int>(width);
  if (dataCharacters > 0) record.data.resize(static_cast<std::size_t>(dataCharacters + 1) / 2 * 4);
  std::uint8_t* byte = record.data.data();
  for (int pair = 0; pair < dataCharacters; pair += 2) {
    for (std::size_t lane = LANE_COUNT; lane-- > 0;) {
      const std::size_t position =
          lanes[lane].header + ADDRESS_OFFSET + width + static_cast<std::size_t>(pair);
      // Two digits where the value stands, as nearly every value is, read
      // at once; anything else by the field's rules.
      const std::string& text = lanes[lane].line.text;
      if (position + DATA_VALUE_WIDTH <= text.size()) {
        const int high = HexDigitValue(text[position]);
        const int low = HexDigitValue(text[position + 1]);
        if (high >= 0 && low >= 0) {
          *byte++ = static_cast<std::uint8_t>(high << 4 | low);
          continue;
        }
      }
      const auto value = ScanHexField(lanes[lane].line, position, DATA_VALUE_WIDTH);
      if (!value)
        return Fail("ERROR: Something Wrong With Data Value In " + LaneName(lane) + " File\n",
                    lane);
      *byte++ = static_cast<std::uint8_t>(*value & 0xFF);
    }
  }
  return record;
}

}  // namespace lanes
