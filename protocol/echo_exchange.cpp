#include "protocol/echo_exchange.h"

#include "platform/console.h"
#include "platform/run_failed.h"
#include "serial/port.h"

namespace protocol {

std::uint8_t ReceiveAnswer() {
  const int received = serial::ReceiveWait();
  if (received == serial::NO_BYTE) {
    platform::PrintText(NO_ANSWER_MESSAGE);
    throw platform::RunFailed{};
  }
  return static_cast<std::uint8_t>(received);
}

void SendEchoedByte(std::uint8_t byte, const char* echoErrorFormat) {
  serial::Transmit(byte);
  const std::uint8_t echo = ReceiveAnswer();
  if (echo != byte) {
    platform::Print(echoErrorFormat, unsigned{byte}, unsigned{echo});
    throw platform::RunFailed{};
  }
}

void SendEchoedBytes(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) SendEchoedByte(byte, BLOCK_ECHO_ERROR_FORMAT);
}

void ExpectChecksum(std::uint8_t expected, const char* mismatchMessage) {
  if (ReceiveAnswer() != expected) {
    platform::PrintText(mismatchMessage);
    throw platform::RunFailed{};
  }
}

}  // namespace protocol
