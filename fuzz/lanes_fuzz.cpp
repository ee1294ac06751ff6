// Fuzzes the four-lane record reader. The input is split at its first three
// '|' bytes into the lanes .X0 to .X3 (lanes past the last '|' are empty);
// records are read until the end of input or a format error, and every
// record must have the shape that the protocol stages rely on.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "lanes/lane_record_scan.h"

namespace {

constexpr char LANE_SEPARATOR = '|';
constexpr std::size_t MOST_DATA_BYTES = 4 * 123;  // block length 0xFF, 4-digit address

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckRecord(const lanes::LaneRecord& record) {
  Require(record.blockType == lanes::BLOCK_TYPE_DATA ||
          record.blockType == lanes::BLOCK_TYPE_TERMINATION);
  Require(record.addressWidth == 4 || record.addressWidth == 6 || record.addressWidth == 8);
  Require(record.addressWidth == 8 || record.loadAddress >> (4 * record.addressWidth) == 0);
  Require(record.data.size() % 4 == 0 && record.data.size() <= MOST_DATA_BYTES);
  Require(record.blockType == lanes::BLOCK_TYPE_DATA || record.data.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::array<std::string_view, lanes::LANE_COUNT> texts;
  for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) {
    const std::size_t end =
        lane + 1 < lanes::LANE_COUNT ? input.find(LANE_SEPARATOR) : std::string_view::npos;
    texts[lane] = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
  lanes::TextLaneLines x0(texts[0]), x1(texts[1]), x2(texts[2]), x3(texts[3]);
  for (;;) {
    const lanes::LaneScan scan = lanes::ScanLaneRecord({&x0, &x1, &x2, &x3});
    if (const auto* record = std::get_if<lanes::LaneRecord>(&scan)) {
      CheckRecord(*record);
      continue;
    }
    if (const auto* error = std::get_if<lanes::LaneFormatError>(&scan)) {
      const std::string_view message = error->message;
      Require(message.starts_with("ERROR: ") && message.ends_with("\n"));
    }
    return 0;
  }
}
