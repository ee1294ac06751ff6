#include "protocol/record_download.h"

#include <optional>
#include <variant>

#include "lanes/lane_payload.h"
#include "lanes/lane_reader.h"
#include "platform/console.h"
#include "platform/run_record.h"
#include "protocol/download_progress.h"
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

// The figures beside the address line, on a terminal only and when the
// lanes' size can be read ahead.
std::optional<DownloadProgress> ProgressOnTerminal(lanes::LaneSet& lanes) {
  if (!platform::ConsoleIsTerminal()) return std::nullopt;
  const std::optional<std::uint64_t> total = lanes::PayloadBytes(lanes);
  if (!total) return std::nullopt;
  return DownloadProgress(*total);
}

}  // namespace

Download DownloadRecords(lanes::LaneSet& lanes, const RecordSender& sender) {
  Download download;
  std::optional<DownloadProgress> progress = ProgressOnTerminal(lanes);
  std::uint64_t payloadSent = 0;
  const auto showAddress = [&](std::uint32_t address) {
    platform::Print(RECORD_PROGRESS_FORMAT, static_cast<unsigned long>(address));
    if (progress) platform::PrintText(progress->Figures(payloadSent));
  };
  while (const std::optional<lanes::LaneRecord> record = NextRecord(lanes)) {
    if (record->blockType == lanes::BLOCK_TYPE_TERMINATION) {
      // The last data record's line once more, with all of it sent.
      if (progress && download.dataRecords > 0) showAddress(download.lastLoadAddress);
      download.lastLoadAddress = record->loadAddress;
      sender.sendStartAddress(record->loadAddress);
      platform::TheRunRecord().startAddress = record->loadAddress;
      download.startAddressSent = true;
      break;
    }
    download.lastLoadAddress = record->loadAddress;
    showAddress(record->loadAddress);
    platform::FlushConsole();
    download.bytesLoaded += static_cast<std::uint32_t>(sender.sendData(*record));
    payloadSent += record->data.size();
    platform::TheRunRecord().bytesLoaded = payloadSent;
    ++download.dataRecords;
  }
  if (progress && !download.startAddressSent && download.dataRecords > 0)
    showAddress(download.lastLoadAddress);
  download.bytesLoaded += BYTES_LOADED_EXTRA;
  const auto reported = static_cast<unsigned long>(download.bytesLoaded);
  platform::Print(BYTES_LOADED_FORMAT, reported, reported);
  return download;
}

}  // namespace protocol
