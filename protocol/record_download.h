#pragma once
// The record loop both loaders share: the lane files are read record by
// record, each data record goes to the board as a block after its progress
// line, the termination record as the start address, and the byte total is
// printed at the end.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "lanes/lane_record.h"
#include "lanes/lane_set.h"
#include "run/run_events.h"

namespace protocol {

// How a loader sends the two kinds of record. Each prints its message and
// throws RunFailed on a failure.
struct RecordSender {
  // Sends a data record's block; returns the block's size in bytes.
  std::function<std::size_t(const lanes::LaneRecord& record)> sendData;
  // Sends the termination record's start address.
  std::function<void(std::uint32_t startAddress)> sendStartAddress;
};

// What a download loaded.
struct Download {
  std::uint32_t bytesLoaded = 0;      // as reported: every data block byte, plus 4
  std::uint32_t lastLoadAddress = 0;  // of the last record read, 0 before any: after a
                                      // termination record the program's start address
  std::size_t dataRecords = 0;        // data records sent
  bool startAddressSent = false;      // false: the lanes ended without a termination record
};

// Sends every record until the termination record has been sent or the lane
// files end, then prints "\n%lu   %lX(HEX) Bytes Loaded\n". A format error in
// the lane files prints its message and throws RunFailed. Tells events of
// the start, of each address line printed, each block accepted, the end of
// the data blocks and the start address taken.
Download DownloadRecords(lanes::LaneSet& lanes, const RecordSender& sender,
                         run::RunEvents& events = run::NoEvents());

}  // namespace protocol
