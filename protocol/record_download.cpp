/*
 * Drives a download from the lane files: NextRecord yields one record at a time, and the loop
 * passes it to the loader's sender and reports progress to the events. A failed read or send
 * throws, so the totals are printed and returned only when no step failed.
 */
#include "protocol/record_download.h"

#include <optional>
#include <variant>

#include "lanes/lane_reader.h"
#include "platform/console.h"
#include "protocol/protocol_messages.h"
#include "run/run_failure.h"

namespace protocol {

namespace {

// The figure the loaders have always reported counts four bytes more than
// the data blocks hold.
constexpr std::uint32_t BYTES_LOADED_EXTRA = 4;

// The next record, or nullopt at the end of the lane files.
std::optional<lanes::LaneRecord> NextRecord(lanes::LaneSet& lanes) {
  lanes::LaneScan scan = ReadLaneRecord(lanes);
  if (const auto* error = std::get_if<lanes::LaneFormatError>(&scan)) {
    run::FailRun(run::FaultKind::LaneFiles, error->message);
  }
  if (std::holds_alternative<lanes::EndOfLanes>(scan)) return std::nullopt;
  // FailRun does not return, so only a record can be left here.
  return std::move(std::get<lanes::LaneRecord>(scan));
}

}  // namespace

Download DownloadRecords(lanes::LaneSet& lanes, const RecordSender& sender,
                         run::RunEvents& events) {
  Download download;
  std::uint64_t payloadSent = 0;
  events.DownloadStarted();
  while (const std::optional<lanes::LaneRecord> record = NextRecord(lanes)) {
    if (record->blockType == lanes::BLOCK_TYPE_TERMINATION) {
      // Told before lastLoadAddress is overwritten with the start address, while it still holds
      // the last data block's.
      if (download.dataRecords > 0) events.DataBlocksDone(download.lastLoadAddress, payloadSent);
      download.lastLoadAddress = record->loadAddress;
      sender.sendStartAddress(record->loadAddress);
      events.StartAddressTaken(record->loadAddress);
      download.startAddressSent = true;
      break;
    }
    download.lastLoadAddress = record->loadAddress;
    platform::Print(RECORD_PROGRESS_FORMAT, static_cast<unsigned long>(record->loadAddress));
    events.AddressShown(record->loadAddress, payloadSent);
    // The progress line ends without a line break, so it is flushed to be visible while its block
    // is sent.
    platform::FlushConsole();
    // Two totals run side by side: a record of 32 data bytes with the 8-byte head adds 40 here and
    // 32 to payloadSent. Alone, it is reported as 44, or 2C in hex.
    download.bytesLoaded += static_cast<std::uint32_t>(sender.sendData(*record));
    payloadSent += record->data.size();
    events.BlockAccepted(payloadSent);
    ++download.dataRecords;
  }
  // Lanes that end without a termination record are no failure here; the caller judges by
  // startAddressSent.
  if (!download.startAddressSent && download.dataRecords > 0)
    events.DataBlocksDone(download.lastLoadAddress, payloadSent);
  download.bytesLoaded += BYTES_LOADED_EXTRA;
  const auto reported = static_cast<unsigned long>(download.bytesLoaded);
  platform::Print(BYTES_LOADED_FORMAT, reported, reported);
  return download;
}

}  // namespace protocol
