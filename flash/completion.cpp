#include <array>

#include "flash/echo_messages.h"
#include "flash/flash_protocol.h"
#include "platform/console.h"
#include "protocol/echo_exchange.h"
#include "serial/port.h"

namespace flash {

namespace {

[[noreturn]] void CloseLinkAfterFailure() { CloseLinkAndExit(2); }

const char* CompletionFailureMessage(std::uint8_t code) {
  switch (code) {
    case FINISH_BAD_START_DOWNLOAD:
      return "\nERROR: PREVIOUS START DOWNLOAD PROTOCOL WAS NOT CORRECTLY\n\n";
    case FINISH_BAD_START_ADDRESS:
      return "\nERROR: PREVIOUS LOAD START ADDRESS PROTOCOL WAS NOT CORRECTLY\n\n";
    case FINISH_BAD_LOAD_DATA: return "\nERROR: LOAD DATA PROTOCOL WAS NOT CORRECTLY\n\n";
    case FINISH_TOO_MANY_PROGRAMS: return "More Than 63 Programs Present In Flash\n";
    default: return nullptr;
  }
}

}  // namespace

void FinishDownload() {
  constexpr std::array<std::uint8_t, 1> command{CMD_FINISH_DOWNLOAD};
  protocol::SendEchoedByte(CMD_FINISH_DOWNLOAD, COMMAND_ECHO_ERROR_FORMAT, TakeFailurePath);
  protocol::ExpectChecksum(protocol::Checksum(command), "\nTARGET COMMUNICATION CHECKSUM ERROR\n\n",
                           TakeFailurePath);

  // The board sends busy bytes while it closes the entry, each within the
  // read time-out; a silent board ends the wait at the first empty read.
  std::uint8_t code = FINISH_BUSY;
  do {
    code = protocol::ReceiveAnswer(TakeFailurePath);
  } while (code == FINISH_BUSY);
  if (code == FINISH_DONE) return;

  if (const char* message = CompletionFailureMessage(code)) {
    PrintText(message);
  } else {
    Print("\nERROR: UNKNOWN RESULT CODE 0x%02x RECEIVED\n\n", unsigned{code});
  }
  TakeFailurePath();
}

void StartTargetProgram() {
  constexpr std::array<std::uint8_t, 1> command{CMD_START_PROGRAM};
  protocol::SendEchoedByte(CMD_START_PROGRAM, START_ECHO_ERROR_FORMAT, CloseLinkAfterFailure);

  const std::uint8_t expected = protocol::Checksum(command);
  const std::uint8_t checksum = protocol::ReceiveAnswer(CloseLinkAfterFailure);
  if (checksum != expected) {
    PrintText("\nCHECKSUM ERROR:");
    Print(" Checksum: %02x ", unsigned{expected});
    Print("  ReceivedChecksum: %02x ", unsigned{checksum});
    PrintText("\n");
    CloseLinkAndExit(2);
  }

  const std::uint8_t result = protocol::ReceiveAnswer(CloseLinkAfterFailure);
  if (result != RESULT_OK) {
    PrintText(result == RESULT_NOT_STARTED ? "\nERROR: TARGET PROGRAM NOT STARTED\n"
                                           : "\nERROR: UNKNOWN RESULT CODE RECEIVED\n");
    CloseLinkAndExit(2);
  }
  Transmit(CLOSING_BYTE);
}

void TakeFailurePath() {
  StartTargetProgram();
  CloseLinkAndExit(2);
}

}  // namespace flash
