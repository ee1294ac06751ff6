#include "flash/flash_protocol.h"
#include "lanes/lane_reader.h"
#include "platform/console.h"
#include "protocol/echo_exchange.h"

namespace flash {

namespace {

// Sends a built block byte by byte, checks the board's checksum and returns
// its result byte.
std::uint8_t SendBlock(const std::vector<std::uint8_t>& block) {
  protocol::SendEchoedBytes(block, TakeFailurePath);
  protocol::ExpectChecksum(protocol::Checksum(block), "\n\nTARGET COMMUNICATION CHECKSUM ERROR\n\n",
                           TakeFailurePath);
  return protocol::ReceiveAnswer(TakeFailurePath);
}

}  // namespace

int LoadRecord(LaneSet& lanes) {
  const std::optional<LaneRecord> record = ReadLaneRecord(lanes, TakeFailurePath);
  if (!record) return protocol::END_MARKER;

  if (record->blockType == BLOCK_TYPE_DATA) {
    const std::vector<std::uint8_t> block =
        protocol::BuildDataBlock(CMD_LOAD_DATA, record->loadAddress, record->data);
    Print("\rWriting Target Address: %08lX(HEX)", static_cast<unsigned long>(record->loadAddress));
    const std::uint8_t result = SendBlock(block);
    if (result == RESULT_OK) return static_cast<int>(block.size());
    PrintText(result == RESULT_FLASH_FULL ? "\nTarget Flash Memory Full\n"
                                          : "\n\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n");
    TakeFailurePath();
  }

  // The reader yields data and termination records only.
  const std::uint8_t result =
      SendBlock(protocol::BuildAddressBlock(CMD_LOAD_START_ADDRESS, record->loadAddress));
  if (result == RESULT_OK) return protocol::END_MARKER;
  PrintText(result == RESULT_START_ADDRESS_FAILED
                ? "\n\nERROR: PROGRAM START ADDRESS WAS NOT CORRECTLY\n\n"
                : "\n\nERROR: UNKNOWN RESULT CODE RECEIVED\n\n");
  TakeFailurePath();
}

void DownloadRecords(LaneSet& lanes) {
  // Counts every byte of the accepted data blocks, their heads included.
  std::uint32_t bytesLoaded = 0;
  for (int blockSize = LoadRecord(lanes); blockSize != protocol::END_MARKER;
       blockSize = LoadRecord(lanes)) {
    bytesLoaded += static_cast<std::uint32_t>(blockSize);
  }
  const auto reported = static_cast<unsigned long>(bytesLoaded + 4);
  Print("\n%lu   %lX(HEX) Bytes Loaded\n", reported, reported);
}

}  // namespace flash
