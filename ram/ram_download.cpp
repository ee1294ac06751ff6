#include "ram/ram_download.h"

#include <vector>

#include "platform/text_format.h"
#include "protocol/command_frame.h"
#include "protocol/echo_exchange.h"
#include "ram/fast_block_echo.h"
#include "ram/ram_commands.h"
#include "ram/ram_messages.h"
#include "run/run_failure.h"
#include "serial/port.h"

namespace ram {

namespace {

std::size_t SendDataBlock(const lanes::LaneRecord& record, DownloadMode mode) {
  const std::vector<std::uint8_t> block =
      protocol::BuildDataBlock(CMD_RAM_LOAD_DATA, record.loadAddress, record.data);
  if (mode == DownloadMode::Save) {
    protocol::SendEchoedBytes(block);
  } else {
    SendBlockThenCompareEcho(block);
  }
  protocol::ExpectChecksum(protocol::Checksum(block), CHECKSUM_ERROR_MESSAGE);
  return block.size();
}

// The board starts the program as it echoes the confirmation, so the line is
// made quiet (no flow control, RTS low) before that last echo. The board's
// checksum is held back until then: the confirmation goes out even when the
// checksum is wrong, and the error is reported after its echo. A checksum
// that never arrives ends the run at once: a board fallen silent is not told
// to start.
void SendStartBlock(std::uint32_t startAddress) {
  const std::vector<std::uint8_t> block = protocol::BuildAddressBlock(CMD_RAM_START, startAddress);
  protocol::SendEchoedBytes(block);
  const std::uint8_t checksum = protocol::ReceiveAnswer();
  serial::Transmit(RAM_START_CONFIRMATION);
  serial::SetHardwareFlowControl(false);
  serial::SetRts(false);
  const std::uint8_t echo = protocol::ReceiveAnswer();
  if (echo != RAM_START_CONFIRMATION) {
    run::FailRun(run::FaultKind::EchoMismatch,
                 platform::FormatText(protocol::BLOCK_ECHO_ERROR_FORMAT,
                                      unsigned{RAM_START_CONFIRMATION}, unsigned{echo}));
  }
  if (checksum != protocol::Checksum(block)) {
    run::FailRun(run::FaultKind::WrongChecksum, CHECKSUM_ERROR_MESSAGE);
  }
}

}  // namespace

DownloadMode DownloadModeFromSetting(char setting) {
  return setting == 's' ? DownloadMode::Save : DownloadMode::Fast;
}

protocol::Download DownloadRecords(lanes::LaneSet& lanes, DownloadMode mode,
                                   run::RunEvents& events) {
  const protocol::Download download = protocol::DownloadRecords(
      lanes,
      {[mode](const lanes::LaneRecord& record) { return SendDataBlock(record, mode); },
       SendStartBlock},
      events);
  if (!download.startAddressSent) {
    // Whatever data went out is in the board's memory, but nothing told the
    // board where to start.
    run::FailRun(run::FaultKind::LaneFiles,
                 download.dataRecords > 0 ? NOT_STARTED_MESSAGE : NOTHING_LOADED_MESSAGE);
  }
  return download;
}

}  // namespace ram
