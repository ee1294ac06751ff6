#include <array>

#include "flash/flash_messages.h"
#include "flash/flash_protocol.h"
#include "platform/keyboard.h"
#include "platform/text_format.h"
#include "protocol/board_wait.h"
#include "protocol/echo_exchange.h"
#include "run/run_failed.h"
#include "run/run_failure.h"
#include "serial/port.h"

namespace flash {

namespace {

const char* CompletionFailureMessage(std::uint8_t code) {
  switch (code) {
    case FINISH_BAD_START_DOWNLOAD: return BAD_START_DOWNLOAD;
    case FINISH_BAD_START_ADDRESS: return BAD_START_ADDRESS;
    case FINISH_BAD_LOAD_DATA: return BAD_LOAD_DATA;
    case FINISH_TOO_MANY_PROGRAMS: return TOO_MANY_PROGRAMS;
    default: return nullptr;
  }
}

void SendStartCommand() {
  constexpr std::array<std::uint8_t, 1> COMMAND{CMD_START_PROGRAM};
  protocol::SendEchoedByte(CMD_START_PROGRAM, START_ECHO_ERROR_FORMAT);

  const std::uint8_t expected = protocol::Checksum(COMMAND);
  const std::uint8_t checksum = protocol::ReceiveAnswer();
  if (checksum != expected) {
    run::FailRun(run::FaultKind::WrongChecksum,
                 START_CHECKSUM_ERROR_HEAD +
                     platform::FormatText(START_CHECKSUM_EXPECTED_FORMAT, unsigned{expected}) +
                     platform::FormatText(START_CHECKSUM_RECEIVED_FORMAT, unsigned{checksum}) +
                     START_CHECKSUM_ERROR_END);
  }

  const std::uint8_t result = protocol::ReceiveAnswer();
  if (result != RESULT_OK) {
    run::FailRun(run::FaultKind::Refused,
                 result == RESULT_NOT_STARTED ? PROGRAM_NOT_STARTED : START_UNKNOWN_RESULT);
  }
  serial::Transmit(CLOSING_BYTE);
}

}  // namespace

void FinishDownload(const protocol::WaitRules& rules, run::RunEvents& events) {
  constexpr std::array<std::uint8_t, 1> COMMAND{CMD_FINISH_DOWNLOAD};
  protocol::SendEchoedByte(CMD_FINISH_DOWNLOAD, COMMAND_ECHO_ERROR_FORMAT);
  protocol::ExpectChecksum(protocol::Checksum(COMMAND), COMPLETION_CHECKSUM_ERROR);

  // The board sends busy bytes while it closes the entry, each within the
  // read time-out, for as long as it needs; a silent board ends the wait at
  // the first empty read, and the user may end it with a key, or the limit
  // (--timeout) when it passes, whether or not a busy byte comes.
  const platform::KeyWatch keyWatch(rules.keysWatched);
  const protocol::BoardWait busyWait(WAITED_FOR_ENTRY_CLOSED, rules, events, true);
  busyWait.AwaitInput();
  std::uint8_t code = protocol::ReceiveAnswer();
  while (code == FINISH_BUSY) {
    busyWait.Check();
    busyWait.AwaitInput();
    code = protocol::ReceiveAnswer();
  }
  if (code == FINISH_DONE) return;

  const char* message = CompletionFailureMessage(code);
  run::FailRun(run::FaultKind::Refused,
               message != nullptr
                   ? std::string(message)
                   : platform::FormatText(UNKNOWN_COMPLETION_FORMAT, unsigned{code}));
}

// A start command that fails leaves nothing to try: it is itself the step
// taken after a failure.
void StartTargetProgram() {
  try {
    SendStartCommand();
  } catch (const run::RunFailed& failure) {
    throw run::RunFailed{run::AfterFailure::CloseLine, failure.kind, failure.message};
  }
}

}  // namespace flash
