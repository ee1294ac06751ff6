#pragma once
// The least time a download of a program can take on the wire, from the
// bytes each loader's protocol sends for it: 10 bits per byte (8N1), no
// turnaround (check/wire_time.h). A byte sent byte by byte costs two byte
// times (it and its echo), a fast-mode data block its bytes once and the
// echo of its last byte once; every checksum, result and confirmation byte
// one byte time.
// The flash loader's completion is counted without busy bytes, and the
// closing byte after its start command, sent without a wait, costs nothing.

#include <cstdint>
#include <string_view>
#include <vector>

#include "check/lanes/lane_report.h"

namespace check {

// What decides the bytes of a download.
struct DownloadShape {
  std::size_t programNameLength = 0;  // characters of the name in the flash header
  std::size_t dataRecords = 0;
  std::uint64_t dataBytes = 0;   // of all data records together
  bool hasStartAddress = false;  // a termination record: start-address and start blocks
};

// The figure the loaders print as "Bytes Loaded": each data block's
// bytes, its head included, and 4 more.
std::uint64_t BytesLoaded(const DownloadShape& shape);

// Byte times of a flash download: header, data blocks, start-address block,
// completion and start command.
std::uint64_t FlashByteTimes(const DownloadShape& shape);
// Byte times of a RAM download, in save or fast mode: data blocks, start
// block and its confirmation.
std::uint64_t RamByteTimes(const DownloadShape& shape, bool fastMode);

// The flash loader, RAM save mode and RAM fast mode at 115200 and 38400 baud.
std::vector<WireEstimate> EstimateWireTimes(const DownloadShape& shape);

}  // namespace check
