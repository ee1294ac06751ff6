/*
 * Sends bytes in lockstep with the board's echoes; every read goes through ReceiveAnswer, so
 * silence fails there before anything is compared.
 */
#include "protocol/echo_exchange.h"

#include "platform/text_format.h"
#include "run/run_failure.h"
#include "serial/port.h"

namespace protocol {

std::uint8_t ReceiveAnswer() {
  // Kept as an int until NO_BYTE is ruled out, since a narrowed value could pass for a received
  // byte.
  const int received = serial::ReceiveWait();
  if (received == serial::NO_BYTE) {
    run::FailRun(run::FaultKind::Silence, NO_ANSWER_MESSAGE);
  }
  return static_cast<std::uint8_t>(received);
}

void SendEchoedByte(std::uint8_t byte, const char* echoErrorFormat) {
  serial::Transmit(byte);
  const std::uint8_t echo = ReceiveAnswer();
  if (echo != byte) {
    // No later byte of the block goes out, as the throw also leaves the loop in SendEchoedBytes.
    run::FailRun(run::FaultKind::EchoMismatch,
                 platform::FormatText(echoErrorFormat, unsigned{byte}, unsigned{echo}));
  }
}

void SendEchoedBytes(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) SendEchoedByte(byte, BLOCK_ECHO_ERROR_FORMAT);
}

void ExpectChecksum(std::uint8_t expected, const char* mismatchMessage) {
  if (ReceiveAnswer() != expected) {
    run::FailRun(run::FaultKind::WrongChecksum, mismatchMessage);
  }
}

}  // namespace protocol
