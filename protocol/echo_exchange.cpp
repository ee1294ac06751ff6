#include "protocol/echo_exchange.h"

#include "platform/console.h"
#include "serial/port.h"

namespace protocol {

std::uint8_t ReceiveAnswer(ErrorExit failureExit) {
  const int received = ReceiveWait();
  if (received == NO_BYTE) {
    PrintText(NO_ANSWER_MESSAGE);
    failureExit();
  }
  return static_cast<std::uint8_t>(received);
}

void SendEchoedByte(std::uint8_t byte, const char* echoErrorFormat, ErrorExit failureExit) {
  Transmit(byte);
  const std::uint8_t echo = ReceiveAnswer(failureExit);
  if (echo != byte) {
    Print(echoErrorFormat, unsigned{byte}, unsigned{echo});
    failureExit();
  }
}

void SendEchoedBytes(std::span<const std::uint8_t> bytes, ErrorExit failureExit) {
  for (const std::uint8_t byte : bytes) SendEchoedByte(byte, BLOCK_ECHO_ERROR_FORMAT, failureExit);
}

void ExpectChecksum(std::uint8_t expected, const char* mismatchMessage, ErrorExit failureExit) {
  if (ReceiveAnswer(failureExit) != expected) {
    PrintText(mismatchMessage);
    failureExit();
  }
}

}  // namespace protocol
