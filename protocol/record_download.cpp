#include "protocol/record_download.h"

#include <optional>
#include <variant>

#include "lanes/lane_reader.h"
#include "platform/console.h"
#include "platform/run_record.h"
#include "protocol/protocol_messages.h"
#include "serial/run_failure.h"

namespace protocol {

namespace {

// The figure the loaders have always reported counts four bytes more than
// the data blocks hold.
constexpr std::uint32_t BYTES_LOADED_EXTRA = 4;

// The next record, or nullopt at the end of the lane files.
std::optional<lanes::LaneRecord> NextRecord(lanes::LaneSet& lanes) {
  lanes::LaneScan scan = ReadLaneRecord(lanes);
  if (const auto* error = std::get_if<lanes::LaneFormatError>(&scan)) {
    serial::FailRun(platform::FaultKind::LaneFiles, error->message);
  }
  if (std::holds_alternative<lanes::EndOfLanes>(scan)) return std::nullopt;
  return std::move(std::get<lanes::LaneRecord>(scan));
}

}  // namespace

Download DownloadRecords(lanes::LaneSet& lanes, const RecordSender& sender) {
  Download download;
  while (const std::optional<lanes::LaneRecord> record = NextRecord(lanes)) {
    download.lastLoadAddress = record->loadAddress;
    // The reader yields data and termination records only.
    if (record->blockType == lanes::BLOCK_TYPE_TERMINATION) {
      sender.sendStartAddress(record->loadAddress);
      platform::TheRunRecord().startAddress = record->loadAddress;
      download.startAddressSent = true;
      break;
    }
    platform::Print(RECORD_PROGRESS_FORMAT, static_cast<unsigned long>(record->loadAddress));
    platform::FlushConsole();
    download.bytesLoaded += static_cast<std::uint32_t>(sender.sendData(*record));
    platform::TheRunRecord().bytesLoaded += record->data.size();
    ++download.dataRecords;
  }
  download.bytesLoaded += BYTES_LOADED_EXTRA;
  const auto reported = static_cast<unsigned long>(download.bytesLoaded);
  platform::Print(BYTES_LOADED_FORMAT, reported, reported);
  return download;
}

}  // namespace protocol
