/*
 * Builds the program header as one byte vector, then sends it and waits for the board's verdict.
 * The same vector feeds the echo comparison and the checksum, so both cover exactly the bytes
 * sent.
 */
#include <span>

#include "flash/flash_messages.h"
#include "flash/flash_protocol.h"
#include "platform/text_format.h"
#include "protocol/echo_exchange.h"
#include "run/run_failure.h"
#include "serial/port.h"

namespace flash {

std::vector<std::uint8_t> BuildProgramHeader(std::string_view programName, int day, int month,
                                             int year, int hour, int minute, int second,
                                             int finalByte) {
  std::vector<std::uint8_t> header;
  // Command byte, name, terminator and seven one-byte fields: a four-letter name gives 1 + 4 + 1 +
  // 7 = 13 bytes.
  header.reserve(1 + programName.size() + 1 + 7);
  header.push_back(CMD_START_DOWNLOAD);
  for (const char character : programName) header.push_back(static_cast<std::uint8_t>(character));
  header.push_back(0x00);
  for (const int field : {day, month, year, hour, minute, second, finalByte}) {
    header.push_back(static_cast<std::uint8_t>(field));
  }
  return header;
}

void SendProgramHeader(std::string_view programName, int day, int month, int year, int hour,
                       int minute, int second, int finalByte) {
  const std::vector<std::uint8_t> header =
      BuildProgramHeader(programName, day, month, year, hour, minute, second, finalByte);

  // The header is the first command after the connection: sync bytes the
  // board still echoes from it may come before the command byte's echo.
  serial::Transmit(header.front());
  std::uint8_t echo = 0;
  // The loop has no count of its own: it ends at the first byte that is not SYNC_BYTE, or when
  // ReceiveAnswer fails the run.
  do {
    echo = protocol::ReceiveAnswer();
  } while (echo == SYNC_BYTE);
  if (echo != header.front()) {
    run::FailRun(
        run::FaultKind::EchoMismatch,
        platform::FormatText(COMMAND_ECHO_ERROR_FORMAT, unsigned{header.front()}, unsigned{echo}));
  }
  // The command byte has already been sent and its echo checked above, so only the rest goes out
  // here.
  for (const std::uint8_t byte : std::span(header).subspan(1)) {
    protocol::SendEchoedByte(byte, COMMAND_ECHO_ERROR_FORMAT);
  }

  protocol::ExpectChecksum(protocol::Checksum(header), HEADER_CHECKSUM_ERROR);
  const std::uint8_t result = protocol::ReceiveAnswer();
  if (result == RESULT_OK) return;
  // The name is a string_view and need not end in a null, so its length is passed along for the
  // format's %.*s.
  run::FailRun(run::FaultKind::Refused,
               result == RESULT_NAME_EXISTS
                   ? platform::FormatText(NAME_EXISTS_FORMAT, static_cast<int>(programName.size()),
                                          programName.data())
                   : std::string(HEADER_UNKNOWN_RESULT));
}

}  // namespace flash
