/*
 * Plugs the flash loader's two block senders into the shared protocol::DownloadRecords. Both pass
 * a built block through SendBlock and go on only after RESULT_OK; another result byte ends the run
 * through run::FailRun.
 */
#include "flash/flash_messages.h"
#include "flash/flash_protocol.h"
#include "platform/console.h"
#include "protocol/echo_exchange.h"
#include "run/run_failure.h"

namespace flash {

namespace {

// Sends a built block byte by byte, checks the board's checksum and returns
// its result byte.
std::uint8_t SendBlock(const std::vector<std::uint8_t>& block) {
  protocol::SendEchoedBytes(block);
  protocol::ExpectChecksum(protocol::Checksum(block), BLOCK_CHECKSUM_ERROR);
  return protocol::ReceiveAnswer();
}

std::size_t SendDataRecord(const lanes::LaneRecord& record) {
  const std::vector<std::uint8_t> block =
      protocol::BuildDataBlock(CMD_LOAD_DATA, record.loadAddress, record.data);
  const std::uint8_t result = SendBlock(block);
  // The count is that of the whole block as built, not of record.data alone.
  if (result == RESULT_OK) return block.size();
  run::FailRun(run::FaultKind::Refused,
               result == RESULT_FLASH_FULL ? FLASH_FULL : BLOCK_UNKNOWN_RESULT);
}

// A result of 0 means a refused address here but a full flash in SendDataRecord, so each sender
// interprets its own result byte.
void SendStartAddress(std::uint32_t startAddress) {
  const std::uint8_t result =
      SendBlock(protocol::BuildAddressBlock(CMD_LOAD_START_ADDRESS, startAddress));
  if (result == RESULT_OK) return;
  run::FailRun(run::FaultKind::Refused, result == RESULT_START_ADDRESS_FAILED
                                            ? START_ADDRESS_REFUSED
                                            : BLOCK_UNKNOWN_RESULT);
}

}  // namespace

protocol::Download DownloadRecords(lanes::LaneSet& lanes, run::RunEvents& events) {
  return protocol::DownloadRecords(lanes, {SendDataRecord, SendStartAddress}, events);
}

}  // namespace flash
