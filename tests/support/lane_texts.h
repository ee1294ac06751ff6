#pragma once
// The four lane files (.X0 to .X3) of a small program in Extended Tektronix
// hex, for tests: one data record per entry, 8-digit addresses, each record's
// checksum computed as the format defines it, and a termination record when
// a start address is given. Lane k carries byte k of every word (.X0 the
// least significant byte).

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct ProgramRecord {
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
};

inline std::string TektronixRecord(char blockType, std::uint32_t address,
                                   const std::vector<std::uint8_t>& data) {
  char addressDigits[9];
  std::snprintf(addressDigits, sizeof addressDigits, "%08X", static_cast<unsigned>(address));
  std::string body = std::string(1, blockType) + "8" + addressDigits;  // type, width, address
  for (const std::uint8_t byte : data) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", unsigned{byte});
    body += digits;
  }
  const unsigned length = static_cast<unsigned>(body.size()) + 4;  // + length and checksum
  char lengthDigits[3];
  std::snprintf(lengthDigits, sizeof lengthDigits, "%02X", length);
  // The checksum adds the values of all hex digits but its own.
  unsigned sum = 0;
  for (const char digit : std::string(lengthDigits) + body) {
    sum += static_cast<unsigned>(std::stoi(std::string(1, digit), nullptr, 16));
  }
  char checksumDigits[3];
  std::snprintf(checksumDigits, sizeof checksumDigits, "%02X", sum & 0xFF);
  return std::string("%") + lengthDigits + body.substr(0, 1) + checksumDigits + body.substr(1) +
         "\n";
}

inline std::array<std::string, 4> LaneTexts(const std::vector<ProgramRecord>& records,
                                            std::optional<std::uint32_t> startAddress) {
  std::array<std::string, 4> lanes;
  for (int lane = 0; lane < 4; ++lane) {
    for (const ProgramRecord& record : records) {
      std::vector<std::uint8_t> bytes;
      for (const std::uint32_t word : record.words) {
        bytes.push_back(static_cast<std::uint8_t>(word >> (8 * lane)));
      }
      lanes[lane] += TektronixRecord('6', record.address, bytes);
    }
    if (startAddress) lanes[lane] += TektronixRecord('8', *startAddress, {});
  }
  return lanes;
}
