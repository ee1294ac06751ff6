/*
 * Checks the COM-PORT codec in both directions. Table rows are built with AppendComPort, compared
 * with the expected wire bytes, then fed through a Decoder and parsed back into the same code and
 * value. The other tests cover the one-byte overload, the baud rate parser and the events that
 * ParseComPort has to turn down.
 */
#include "serial/rfc2217/com_port_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace serial::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ComPortCodec, CommandsAsTheyGoOnTheWire) {
  struct Case {
    std::uint8_t code;
    Bytes value;
    Bytes wire;
  };
  // Baud rates travel most significant byte first: 115200 is 0x0001C200, hence 00 01 C2 00 after
  // code 01.
  const std::vector<Case> cases = {
      {COMPORT_SET_BAUDRATE,
       BaudRateValue(115200),
       {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0}},
      {COMPORT_SET_BAUDRATE,
       BaudRateValue(38400),
       {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x96, 0x00, 0xFF, 0xF0}},
      {COMPORT_SET_DATASIZE, {COMPORT_DATASIZE_8}, {0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0}},
      {COMPORT_SET_CONTROL, {COMPORT_CONTROL_RTS_OFF}, {0xFF, 0xFA, 0x2C, 0x05, 0x0C, 0xFF, 0xF0}},
      {COMPORT_SET_MODEMSTATE_MASK, {0xFF}, {0xFF, 0xFA, 0x2C, 0x0B, 0xFF, 0xFF, 0xFF, 0xF0}},
      {COMPORT_NOTIFY_MODEMSTATE, {}, {0xFF, 0xFA, 0x2C, 0x07, 0xFF, 0xF0}},
      // A baud value with 0xFF bytes in it: every one doubled.
      {COMPORT_SET_BAUDRATE,
       BaudRateValue(0x00FF01FF),
       {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xF0}},
  };
  for (const Case& c : cases) {
    Bytes wire;
    AppendComPort(c.code, c.value, wire);
    EXPECT_EQ(wire, c.wire) << "code " << int{c.code};

    Decoder decoder;
    std::vector<Event> events;
    decoder.Feed(wire, events);
    // The framing and any doubled 0xFF must collapse into a single event. This is an ASSERT
    // because events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(ParseComPort(events[0]), (ComPortMessage{c.code, c.value}));
  }
}

TEST(ComPortCodec, OneByteValueBuilderMatchesTheSpanOne) {
  Bytes single;
  Bytes spanned;
  AppendComPort(COMPORT_PURGE_DATA, COMPORT_PURGE_BOTH, single);
  AppendComPort(COMPORT_PURGE_DATA, Bytes{COMPORT_PURGE_BOTH}, spanned);
  EXPECT_EQ(single, spanned);
}

TEST(ComPortCodec, BaudReplyNeedsFourBytesAndIgnoresExtraOnes) {
  EXPECT_EQ(ParseBaudRateValue(Bytes{0x00, 0x01, 0xC2, 0x00}), 115200u);
  // The first four bytes give 0x00009600 = 38400; the trailing zeros do not shift the value.
  EXPECT_EQ(ParseBaudRateValue(Bytes{0x00, 0x00, 0x96, 0x00, 0, 0, 0, 0}), 38400u);
  EXPECT_EQ(ParseBaudRateValue(Bytes{0x00, 0x01, 0xC2}), std::nullopt);
}

TEST(ComPortCodec, OnlyComPortSubnegotiationsParse) {
  // Turned down in turn: another option (31), a COM-PORT subnegotiation with no code byte, and
  // plain data that merely looks like a command.
  EXPECT_EQ(ParseComPort(Event{Event::Kind::Subnegotiation, 0, 31, {0x01}}), std::nullopt);
  EXPECT_EQ(ParseComPort(Event{Event::Kind::Subnegotiation, 0, OPTION_COM_PORT, {}}), std::nullopt);
  EXPECT_EQ(ParseComPort(Event{Event::Kind::Data, 0, 0, {0x2C, 0x01}}), std::nullopt);
}

}  // namespace
}  // namespace serial::telnet
