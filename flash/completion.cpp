#include <array>

#include "flash/echo_messages.h"
#include "flash/flash_protocol.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/run_failed.h"
#include "protocol/echo_exchange.h"
#include "protocol/key_stop.h"
#include "serial/port.h"

namespace flash {

namespace {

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

void SendStartCommand() {
  constexpr std::array<std::uint8_t, 1> command{CMD_START_PROGRAM};
  protocol::SendEchoedByte(CMD_START_PROGRAM, START_ECHO_ERROR_FORMAT);

  const std::uint8_t expected = protocol::Checksum(command);
  const std::uint8_t checksum = protocol::ReceiveAnswer();
  if (checksum != expected) {
    PrintText("\nCHECKSUM ERROR:");
    Print(" Checksum: %02x ", unsigned{expected});
    Print("  ReceivedChecksum: %02x ", unsigned{checksum});
    PrintText("\n");
    throw RunFailed{};
  }

  const std::uint8_t result = protocol::ReceiveAnswer();
  if (result != RESULT_OK) {
    PrintText(result == RESULT_NOT_STARTED ? "\nERROR: TARGET PROGRAM NOT STARTED\n"
                                           : "\nERROR: UNKNOWN RESULT CODE RECEIVED\n");
    throw RunFailed{};
  }
  Transmit(CLOSING_BYTE);
}

}  // namespace

void FinishDownload() {
  constexpr std::array<std::uint8_t, 1> command{CMD_FINISH_DOWNLOAD};
  protocol::SendEchoedByte(CMD_FINISH_DOWNLOAD, COMMAND_ECHO_ERROR_FORMAT);
  protocol::ExpectChecksum(protocol::Checksum(command), "\nTARGET COMMUNICATION CHECKSUM ERROR\n\n");

  // The board sends busy bytes while it closes the entry, each within the
  // read time-out, for as long as it needs; a silent board ends the wait at
  // the first empty read, and the user may end it with a key.
  const KeyWatch keyWatch;
  std::uint8_t code = protocol::ReceiveAnswer();
  while (code == FINISH_BUSY) {
    EndRunIfKeyPressed();
    code = protocol::ReceiveAnswer();
  }
  if (code == FINISH_DONE) return;

  if (const char* message = CompletionFailureMessage(code)) {
    PrintText(message);
  } else {
    Print("\nERROR: UNKNOWN RESULT CODE 0x%02x RECEIVED\n\n", unsigned{code});
  }
  throw RunFailed{};
}

// A start command that fails leaves nothing to try: it is itself the step
// taken after a failure.
void StartTargetProgram() {
  try {
    SendStartCommand();
  } catch (const RunFailed&) {
    throw RunFailed{AfterFailure::closeLine};
  }
}

}  // namespace flash
