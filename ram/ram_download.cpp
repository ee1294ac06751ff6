#include "ram/ram_download.h"

#include <optional>
#include <vector>

#include "lanes/lane_reader.h"
#include "platform/console.h"
#include "protocol/command_frame.h"
#include "protocol/echo_exchange.h"
#include "ram/fast_block_echo.h"
#include "ram/ram_commands.h"
#include "serial/port.h"

namespace ram {

namespace {

constexpr char CHECKSUM_ERROR_MESSAGE[] = "\nTARGET COMMUNICATION CHECKSUM ERROR";
constexpr char NOT_STARTED_MESSAGE[] =
    "\nERROR: No Start Address Record In .X0...X3 File, Program Loaded But Not Started\n\n";

// The RAM loader has no start command to send before it gives up.
void FailRun() { CloseLinkAndExit(2); }

int SendDataBlock(const LaneRecord& record, DownloadMode mode) {
  const std::vector<std::uint8_t> block =
      protocol::BuildDataBlock(CMD_RAM_LOAD_DATA, record.loadAddress, record.data);
  Print("\rWriting Target Address: %08lX(HEX)", static_cast<unsigned long>(record.loadAddress));
  FlushConsole();
  if (mode == DownloadMode::save) {
    protocol::SendEchoedBytes(block, FailRun);
  } else {
    SendBlockThenCompareEcho(block);
  }
  protocol::ExpectChecksum(protocol::Checksum(block), CHECKSUM_ERROR_MESSAGE, FailRun);
  return static_cast<int>(block.size());
}

// The board starts the program as it echoes the confirmation, so the line is
// made quiet (no flow control, RTS low) before that last echo. The board's
// checksum is held back until then: the confirmation goes out even when the
// checksum is wrong, and the error is reported after its echo. A checksum
// that never arrives ends the run at once: a board fallen silent is not told
// to start.
void SendStartBlock(std::uint32_t startAddress) {
  const std::vector<std::uint8_t> block = protocol::BuildAddressBlock(CMD_RAM_START, startAddress);
  protocol::SendEchoedBytes(block, FailRun);
  const std::uint8_t checksum = protocol::ReceiveAnswer(FailRun);
  Transmit(RAM_START_CONFIRMATION);
  EnableAuto_RTS_CTS(0);
  SetRtsSignal(0);
  const std::uint8_t echo = protocol::ReceiveAnswer(FailRun);
  if (echo != RAM_START_CONFIRMATION) {
    Print(protocol::BLOCK_ECHO_ERROR_FORMAT, unsigned{RAM_START_CONFIRMATION}, unsigned{echo});
    FailRun();
  }
  if (checksum != protocol::Checksum(block)) {
    PrintText(CHECKSUM_ERROR_MESSAGE);
    FailRun();
  }
}

}  // namespace

DownloadMode DownloadModeFromSetting(char setting) {
  return setting == 's' ? DownloadMode::save : DownloadMode::fast;
}

int LoadRecord(LaneSet& lanes, DownloadMode mode) {
  const std::optional<LaneRecord> record = ReadLaneRecord(lanes, FailRun);
  if (!record) return END_OF_INPUT;
  if (record->blockType == BLOCK_TYPE_TERMINATION) {
    SendStartBlock(record->loadAddress);
    return protocol::END_MARKER;
  }
  return SendDataBlock(*record, mode);
}

void DownloadRecords(LaneSet& lanes, DownloadMode mode) {
  std::uint32_t total = 0;
  for (;;) {
    const int result = LoadRecord(lanes, mode);
    if (result == protocol::END_MARKER) break;
    if (result == END_OF_INPUT) {
      // The data are in the board's memory, but nothing told it where to start.
      PrintText(NOT_STARTED_MESSAGE);
      FailRun();
    }
    total += static_cast<std::uint32_t>(result);
  }
  const unsigned long reported = total + 4;
  Print("\n%lu   %lX(HEX) Bytes Loaded\n", reported, reported);
}

}  // namespace ram
