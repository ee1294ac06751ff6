#pragma once
// The COM-PORT option (telnet option 44, RFC 2217) on top of the telnet
// codec: its command codes and values, and the builders and parsers of its
// subnegotiations. Shared by the RFC 2217 client and the simulator's server.
// Pure: no I/O.
//
// A client sends IAC SB 44 <code> <value> IAC SE; the server answers (or
// notifies) with code + COMPORT_SERVER_OFFSET and the value now in use.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "serial/rfc2217/telnet_codec.h"

namespace serial::telnet {

// Command codes, client to server.
constexpr std::uint8_t COMPORT_SIGNATURE = 0;
constexpr std::uint8_t COMPORT_SET_BAUDRATE = 1;
constexpr std::uint8_t COMPORT_SET_DATASIZE = 2;
constexpr std::uint8_t COMPORT_SET_PARITY = 3;
constexpr std::uint8_t COMPORT_SET_STOPSIZE = 4;
constexpr std::uint8_t COMPORT_SET_CONTROL = 5;
constexpr std::uint8_t COMPORT_NOTIFY_LINESTATE = 6;
constexpr std::uint8_t COMPORT_NOTIFY_MODEMSTATE = 7;
constexpr std::uint8_t COMPORT_FLOWCONTROL_SUSPEND = 8;
constexpr std::uint8_t COMPORT_FLOWCONTROL_RESUME = 9;
constexpr std::uint8_t COMPORT_SET_LINESTATE_MASK = 10;
constexpr std::uint8_t COMPORT_SET_MODEMSTATE_MASK = 11;
constexpr std::uint8_t COMPORT_PURGE_DATA = 12;

// Server answers and notifications carry the command code plus this.
constexpr std::uint8_t COMPORT_SERVER_OFFSET = 100;

// SET-DATASIZE, SET-PARITY, SET-STOPSIZE values (0 asks for the current one).
constexpr std::uint8_t COMPORT_QUERY = 0;
constexpr std::uint8_t COMPORT_DATASIZE_8 = 8;
constexpr std::uint8_t COMPORT_PARITY_NONE = 1;
constexpr std::uint8_t COMPORT_PARITY_ODD = 2;
constexpr std::uint8_t COMPORT_PARITY_EVEN = 3;
constexpr std::uint8_t COMPORT_PARITY_MARK = 4;
constexpr std::uint8_t COMPORT_PARITY_SPACE = 5;
constexpr std::uint8_t COMPORT_STOPSIZE_1 = 1;
constexpr std::uint8_t COMPORT_STOPSIZE_2 = 2;
constexpr std::uint8_t COMPORT_STOPSIZE_1_5 = 3;

// SET-CONTROL values.
constexpr std::uint8_t COMPORT_CONTROL_FLOW_QUERY = 0;
constexpr std::uint8_t COMPORT_CONTROL_FLOW_NONE = 1;
constexpr std::uint8_t COMPORT_CONTROL_FLOW_XONXOFF = 2;
constexpr std::uint8_t COMPORT_CONTROL_FLOW_HARDWARE = 3;
constexpr std::uint8_t COMPORT_CONTROL_BREAK_QUERY = 4;
constexpr std::uint8_t COMPORT_CONTROL_BREAK_ON = 5;
constexpr std::uint8_t COMPORT_CONTROL_BREAK_OFF = 6;
constexpr std::uint8_t COMPORT_CONTROL_DTR_QUERY = 7;
constexpr std::uint8_t COMPORT_CONTROL_DTR_ON = 8;
constexpr std::uint8_t COMPORT_CONTROL_DTR_OFF = 9;
constexpr std::uint8_t COMPORT_CONTROL_RTS_QUERY = 10;
constexpr std::uint8_t COMPORT_CONTROL_RTS_ON = 11;
constexpr std::uint8_t COMPORT_CONTROL_RTS_OFF = 12;
constexpr std::uint8_t COMPORT_CONTROL_INBOUND_QUERY = 13;
constexpr std::uint8_t COMPORT_CONTROL_INBOUND_NONE = 14;
constexpr std::uint8_t COMPORT_CONTROL_INBOUND_XONXOFF = 15;
constexpr std::uint8_t COMPORT_CONTROL_INBOUND_HARDWARE = 16;

// NOTIFY-MODEMSTATE and SET-MODEMSTATE-MASK bits (UART MSR layout).
constexpr std::uint8_t COMPORT_MODEM_DCD = 0x80;
constexpr std::uint8_t COMPORT_MODEM_RI = 0x40;
constexpr std::uint8_t COMPORT_MODEM_DSR = 0x20;
constexpr std::uint8_t COMPORT_MODEM_CTS = 0x10;
constexpr std::uint8_t COMPORT_MODEM_DELTA_DCD = 0x08;
constexpr std::uint8_t COMPORT_MODEM_TRAILING_RI = 0x04;
constexpr std::uint8_t COMPORT_MODEM_DELTA_DSR = 0x02;
constexpr std::uint8_t COMPORT_MODEM_DELTA_CTS = 0x01;

// PURGE-DATA values: the server's receive buffer (bytes from the line not yet
// sent to the client), its transmit buffer (bytes from the client not yet on
// the line), or both.
constexpr std::uint8_t COMPORT_PURGE_RX = 1;
constexpr std::uint8_t COMPORT_PURGE_TX = 2;
constexpr std::uint8_t COMPORT_PURGE_BOTH = 3;

// One COM-PORT subnegotiation, unescaped.
struct ComPortMessage {
  std::uint8_t code = 0;
  std::vector<std::uint8_t> value;

  bool operator==(const ComPortMessage&) const = default;
};

// Appends IAC SB 44 code value IAC SE, with every 0xFF doubled.
void AppendComPort(std::uint8_t code, std::span<const std::uint8_t> value,
                   std::vector<std::uint8_t>& out);

// Appends a message with a one-byte value (SET-CONTROL, masks, purge, ...).
void AppendComPort(std::uint8_t code, std::uint8_t value, std::vector<std::uint8_t>& out);

// The four big-endian bytes of a SET-BAUDRATE value (bits per second; 0 asks
// for the current rate).
std::vector<std::uint8_t> BaudRateValue(std::uint32_t baudRate);

// The rate in a SET-BAUDRATE value: the first four bytes big-endian (some
// servers append more); nothing when fewer than four bytes came.
std::optional<std::uint32_t> ParseBaudRateValue(std::span<const std::uint8_t> value);

// The COM-PORT message in a decoded Subnegotiation event; nothing for any
// other event, another option, or an empty one.
std::optional<ComPortMessage> ParseComPort(const Event& event);

}  // namespace serial::telnet
