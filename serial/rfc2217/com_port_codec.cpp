/*
 * Packs COM-PORT commands into telnet subnegotiations and unpacks received ones: both
 * AppendComPort overloads end in AppendSubnegotiation, and ParseComPort splits an event into the
 * code and value that ParseBaudRateValue can read.
 */
#include "serial/rfc2217/com_port_codec.h"

namespace serial::telnet {

void AppendComPort(std::uint8_t code, std::span<const std::uint8_t> value,
                   std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> content;
  content.reserve(value.size() + 1);
  // The code goes first because ParseComPort takes the first byte as the code.
  content.push_back(code);
  content.insert(content.end(), value.begin(), value.end());
  AppendSubnegotiation(OPTION_COM_PORT, content, out);
}

void AppendComPort(std::uint8_t code, std::uint8_t value, std::vector<std::uint8_t>& out) {
  const std::uint8_t single[] = {value};
  AppendComPort(code, single, out);
}

std::vector<std::uint8_t> BaudRateValue(std::uint32_t baudRate) {
  // Each cast keeps the low eight bits: 115200 (0x0001C200) becomes 00 01 C2 00.
  return {static_cast<std::uint8_t>(baudRate >> 24), static_cast<std::uint8_t>(baudRate >> 16),
          static_cast<std::uint8_t>(baudRate >> 8), static_cast<std::uint8_t>(baudRate)};
}

std::optional<std::uint32_t> ParseBaudRateValue(std::span<const std::uint8_t> value) {
  if (value.size() < 4) return std::nullopt;
  // Widened before shifting, since a byte promoted to int could reach the sign bit at 24.
  return (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
         (std::uint32_t{value[2]} << 8) | std::uint32_t{value[3]};
}

std::optional<ComPortMessage> ParseComPort(const Event& event) {
  if (event.kind != Event::Kind::Subnegotiation || event.option != OPTION_COM_PORT ||
      event.bytes.empty()) {
    return std::nullopt;
  }
  // A lone code byte is valid and gives an empty value.
  return ComPortMessage{event.bytes.front(), {event.bytes.begin() + 1, event.bytes.end()}};
}

}  // namespace serial::telnet
