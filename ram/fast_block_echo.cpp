#include "ram/fast_block_echo.h"

#include <string>
#include <vector>

#include "platform/text_format.h"
#include "ram/ram_messages.h"
#include "run/run_failure.h"
#include "serial/port.h"

namespace ram {

namespace {

// A position whose echo never arrived shows as NONE: the echo buffer holds no
// received byte there that could be shown.
std::string ReceivedDataText(int received) {
  if (received == serial::NO_BYTE) return NO_ECHO_BYTE;
  constexpr char HEX_DIGITS[] = "0123456789abcdef";
  return {'0', 'x', HEX_DIGITS[(received >> 4) & 0x0F], HEX_DIGITS[received & 0x0F]};
}

[[noreturn]] void FailOnFastEcho(std::uint8_t transmitted, int received) {
  // An echo that never came is the board's silence, not a wrong echo.
  run::FailRun(received == serial::NO_BYTE ? run::FaultKind::Silence : run::FaultKind::EchoMismatch,
               platform::FormatText(FAST_ECHO_ERROR_FORMAT, unsigned{transmitted},
                                    ReceivedDataText(received).c_str()) +
                   SAVE_MODE_ADVICE);
}

}  // namespace

void SendBlockThenCompareEcho(std::span<const std::uint8_t> block) {
  serial::TransmitBlock(block);
  std::vector<std::uint8_t> echo(block.size());
  const std::size_t arrived = serial::ReceiveBlock(echo);
  for (std::size_t position = 0; position < block.size(); ++position) {
    const int received = position < arrived ? int{echo[position]} : serial::NO_BYTE;
    if (received != block[position]) FailOnFastEcho(block[position], received);
  }
}

}  // namespace ram
