#include "check/lanes/download_time.h"

#include "board_protocol/board_constants.h"
#include "check/wire_time.h"

namespace check {

namespace {

constexpr unsigned RATES[] = {board_protocol::BOARD_RATE_FAST, board_protocol::BOARD_RATE_SLOW};

// The command byte, the two block-size bytes, the record kind and four
// address bytes ahead of a data block's data, in both loaders.
constexpr std::uint64_t BLOCK_HEAD_BYTES = board_protocol::DATA_BLOCK_HEAD;
// The command byte and four address bytes.
constexpr std::uint64_t START_BLOCK_BYTES = 1 + board_protocol::ADDRESS_BYTES;
// Flash header: command byte, the name, its end byte, six date bytes and
// the final byte.
constexpr std::uint64_t HEADER_BYTES_BESIDE_NAME = 1 + 1 + board_protocol::DATE_BYTES + 1;

// Sent byte by byte and answered with `answers` bytes.
std::uint64_t Echoed(std::uint64_t bytes, std::uint64_t answers) { return 2 * bytes + answers; }

}  // namespace

std::uint64_t BytesLoaded(const DownloadShape& shape) {
  return shape.dataRecords * BLOCK_HEAD_BYTES + shape.dataBytes + 4;
}

std::uint64_t FlashByteTimes(const DownloadShape& shape) {
  constexpr std::uint64_t CHECKSUM_AND_RESULT = 2;
  std::uint64_t units =
      Echoed(shape.programNameLength + HEADER_BYTES_BESIDE_NAME, CHECKSUM_AND_RESULT);
  units += Echoed(shape.dataRecords * BLOCK_HEAD_BYTES + shape.dataBytes,
                  shape.dataRecords * CHECKSUM_AND_RESULT);
  if (shape.hasStartAddress) units += Echoed(START_BLOCK_BYTES, CHECKSUM_AND_RESULT);
  units += Echoed(1, CHECKSUM_AND_RESULT);  // completion: checksum and its code
  units += Echoed(1, CHECKSUM_AND_RESULT);  // start command
  return units;
}

std::uint64_t RamByteTimes(const DownloadShape& shape, bool fastMode) {
  constexpr std::uint64_t CHECKSUM = 1;
  const std::uint64_t blockBytes = shape.dataRecords * BLOCK_HEAD_BYTES + shape.dataBytes;
  // A whole block costs its bytes, then its last echo and the checksum.
  std::uint64_t units = fastMode ? blockBytes + shape.dataRecords * (1 + CHECKSUM)
                                 : Echoed(blockBytes, shape.dataRecords * CHECKSUM);
  // The start block, then its confirmation byte, echoed.
  if (shape.hasStartAddress) units += Echoed(START_BLOCK_BYTES, CHECKSUM) + Echoed(1, 0);
  return units;
}

std::vector<WireEstimate> EstimateWireTimes(const DownloadShape& shape) {
  struct Way {
    const char* loader;
    const char* mode;
    std::uint64_t units;
  };
  const Way ways[] = {{"praxwen", "flash", FlashByteTimes(shape)},
                      {"voskram", "save", RamByteTimes(shape, false)},
                      {"voskram", "fast", RamByteTimes(shape, true)}};
  std::vector<WireEstimate> estimates;
  for (const Way& way : ways) {
    for (const unsigned rate : RATES) {
      estimates.push_back({way.loader, way.mode, rate, WireSeconds(way.units, rate)});
    }
  }
  return estimates;
}

}  // namespace check
