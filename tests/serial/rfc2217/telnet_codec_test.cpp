/*
 * Tests the Telnet layer in three parts: decoding a byte stream into events, escaping bytes for
 * the wire, and answering option negotiation. The decode cases pair an input with its expected
 * events and run through one parameterised test, which replays each input under different splits.
 * The escape tests check the written bytes, and one feeds them back through the decoder. The
 * negotiation tests drive an OptionNegotiator step by step and compare both its answers and the
 * states it ends in.
 */
#include "serial/rfc2217/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serial::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = Event::Kind;

// The four event builders fill the fields a kind does not use with 0 or an empty vector, so an
// expected event also pins those fields.
Event Data(Bytes bytes) { return Event{Kind::Data, 0, 0, std::move(bytes)}; }
Event Negotiation(std::uint8_t command, std::uint8_t option) {
  return Event{Kind::Negotiation, command, option, {}};
}
Event Sub(std::uint8_t option, Bytes content) {
  return Event{Kind::Subnegotiation, 0, option, std::move(content)};
}
Event Command(std::uint8_t command) { return Event{Kind::Command, command, 0, {}}; }

// Data events split by Feed boundaries joined again, so that a stream fed in
// pieces can be compared with the same stream fed whole.
std::vector<Event> JoinData(const std::vector<Event>& events) {
  // Only neighbouring Data events merge. A different event between two runs of data keeps them
  // apart, so 0x61, a subnegotiation and 0x62 stay three events and their order is still checked.
  std::vector<Event> joined;
  for (const Event& event : events) {
    if (event.kind == Kind::Data && !joined.empty() && joined.back().kind == Kind::Data) {
      joined.back().bytes.insert(joined.back().bytes.end(), event.bytes.begin(), event.bytes.end());
    } else {
      joined.push_back(event);
    }
  }
  return joined;
}

// Cuts must be ascending and no larger than the input, since cut - from is unsigned and would
// wrap. One decoder takes all the pieces, so a sequence broken by a cut has to be resumed from the
// state it kept.
std::vector<Event> DecodeInPieces(const Bytes& input, std::vector<std::size_t> cuts) {
  Decoder decoder;
  std::vector<Event> events;
  std::size_t from = 0;
  // The end of the input is the last cut: {2} on six bytes feeds bytes 0-1 and then 2-5, and an
  // empty list feeds everything at once.
  cuts.push_back(input.size());
  for (const std::size_t cut : cuts) {
    decoder.Feed(std::span(input).subspan(from, cut - from), events);
    from = cut;
  }
  return JoinData(events);
}

struct DecodeCase {
  std::string name;
  Bytes input;
  std::vector<Event> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of dumping
// the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// Every case is fed whole, split in two at every byte boundary, and byte by
// byte: the events must not depend on how TCP cut the stream.
TEST_P(DecodeTest, SameEventsHoweverTheStreamIsSplit) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeInPieces(c.input, {}), c.expected) << "whole";
  // Cuts run from 1 to size - 1, so neither piece is ever empty.
  for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
    EXPECT_EQ(DecodeInPieces(c.input, {cut}), c.expected) << "split at " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t cut = 1; cut < c.input.size(); ++cut) everyByte.push_back(cut);
  EXPECT_EQ(DecodeInPieces(c.input, everyByte), c.expected) << "byte by byte";
}

// The content is one byte over the limit. The 0x42 after IAC SE shows that the decoder still finds
// the end of the subnegotiation it gave up on and returns to plain data.
Bytes LongSubnegotiation() {
  Bytes input = {IAC, SB, OPTION_COM_PORT};
  input.insert(input.end(), MAX_SUBNEGOTIATION + 1, 0x41);
  input.insert(input.end(), {IAC, SE, 0x42});
  return input;
}

// In the bad-IAC case, IAC 0x01 and IAC SB inside the subnegotiation each vanish as a pair while
// the 0x02 between them stays, leaving {0x07, 0x02}. A stray IAC SE outside a subnegotiation gives
// no event. The last lambda turns case names into test names, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Telnet, DecodeTest,
    testing::Values(
        DecodeCase{"CrNulAndCrLfPassUntouched",
                   {0x0D, 0x00, 0x0D, 0x0A, 0x00, 0x0D},
                   {Data({0x0D, 0x00, 0x0D, 0x0A, 0x00, 0x0D})}},
        DecodeCase{"DoubledIacIsOneDataByte",
                   {0x01, IAC, IAC, 0x0D, IAC, IAC, IAC, IAC, IAC, IAC},
                   {Data({0x01, 0xFF, 0x0D, 0xFF, 0xFF, 0xFF})}},
        DecodeCase{"PortManagerGreeting",
                   {IAC, WILL, OPTION_ECHO, IAC, WILL, OPTION_SGA, IAC, DO, OPTION_BINARY, IAC,
                    WILL, OPTION_COM_PORT},
                   {Negotiation(WILL, OPTION_ECHO), Negotiation(WILL, OPTION_SGA),
                    Negotiation(DO, OPTION_BINARY), Negotiation(WILL, OPTION_COM_PORT)}},
        DecodeCase{"ReplyBetweenDataKeepsStreamOrder",
                   {0x61, IAC, SB, 0x2C, 0x65, 0x00, 0x01, 0xC2, 0x00, IAC, SE, 0x62},
                   {Data({0x61}), Sub(0x2C, {0x65, 0x00, 0x01, 0xC2, 0x00}), Data({0x62})}},
        DecodeCase{"DoubledIacInsideSubnegotiation",
                   {IAC, SB, 0x2C, 0x6B, IAC, IAC, IAC, SE},
                   {Sub(0x2C, {0x6B, 0xFF})}},
        DecodeCase{
            "SubnegotiationWithoutValue", {IAC, SB, 0x2C, 0x07, IAC, SE}, {Sub(0x2C, {0x07})}},
        DecodeCase{"OtherOptionsSubnegotiationIsReported",
                   {IAC, SB, 31, 0x00, 0x50, IAC, SE},
                   {Sub(31, {0x00, 0x50})}},
        DecodeCase{"TwoByteCommandsAndStraySe",
                   {IAC, NOP, 0x30, IAC, GA, IAC, BRK, IAC, SE, 0x31},
                   {Command(NOP), Data({0x30}), Command(GA), Command(BRK), Data({0x31})}},
        DecodeCase{"BadIacInsideSubnegotiationIsDropped",
                   {IAC, SB, 0x2C, 0x07, IAC, 0x01, 0x02, IAC, SB, IAC, SE, 0x33},
                   {Sub(0x2C, {0x07, 0x02}), Data({0x33})}},
        DecodeCase{"EmptySubnegotiationYieldsNothing", {IAC, SB, IAC, SE, 0x34}, {Data({0x34})}},
        DecodeCase{"OverlongSubnegotiationIsCutAndParsingGoesOn",
                   LongSubnegotiation(),
                   {Event{Kind::SubnegotiationOverflow, 0, 0x2C, {}}, Data({0x42})}},
        DecodeCase{"UnfinishedSequenceYieldsNothingYet",
                   {0x35, IAC, SB, 0x2C, 0x6B, 0x11, IAC},
                   {Data({0x35})}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(TelnetEscape, AllByteValuesSurviveEscapeAndDecode) {
  Bytes data;
  for (int value = 0; value < 256; ++value) data.push_back(static_cast<std::uint8_t>(value));
  // The tail puts 0xFF in a run and beside CR, NUL and LF. With the one among the 256 values there
  // are five 0xFF, so 265 bytes become 270; any padding added after CR would break that count.
  data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0x0D});
  Bytes wire;
  AppendEscaped(data, wire);
  EXPECT_EQ(wire.size(), data.size() + 5);  // one extra byte per 0xFF
  EXPECT_EQ(DecodeInPieces(wire, {}), std::vector<Event>{Data(data)});
}

TEST(TelnetEscape, SubnegotiationValueFfIsDoubled) {
  Bytes wire;
  // Only the 0xFF in the value is doubled; the IACs that frame the subnegotiation stay single.
  AppendSubnegotiation(OPTION_COM_PORT, std::vector<std::uint8_t>{0x0B, 0xFF}, wire);
  EXPECT_EQ(wire, (Bytes{IAC, SB, 0x2C, 0x0B, 0xFF, 0xFF, IAC, SE}));
}

// The client's policy: BINARY, SGA and COM-PORT either way, nothing else.
OptionNegotiator ClientNegotiator() {
  std::bitset<256> accepted;
  accepted.set(OPTION_BINARY).set(OPTION_SGA).set(OPTION_COM_PORT);
  return OptionNegotiator(accepted, accepted);
}

// One received command and the exact bytes it must provoke; an empty answer means the negotiator
// has to stay silent.
struct Step {
  std::uint8_t command;
  std::uint8_t option;
  Bytes answer;
};

// State carries over from step to step, so the order of the steps matters, while each answer
// starts empty and is compared alone. The int casts make the bytes print as numbers, not
// characters.
void ExpectAnswers(OptionNegotiator& negotiator, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    Bytes answer;
    negotiator.Receive(step.command, step.option, answer);
    EXPECT_EQ(answer, step.answer) << "after " << int{step.command} << " " << int{step.option};
  }
}

TEST(TelnetNegotiation, RequestAgreedOnceAndNeverAnsweredAgain) {
  OptionNegotiator negotiator = ClientNegotiator();
  Bytes request;
  negotiator.RequestLocal(OPTION_COM_PORT, request);
  // The repeated request adds nothing because the first is still pending, so only two three-byte
  // commands are expected below.
  negotiator.RequestLocal(OPTION_COM_PORT, request);
  negotiator.RequestRemote(OPTION_BINARY, request);
  EXPECT_EQ(request, (Bytes{IAC, WILL, 0x2C, IAC, DO, 0x00}));
  EXPECT_EQ(negotiator.Local(OPTION_COM_PORT), OptionState::WantYes);
  // The first DO settles our WILL and the second finds the option already on. Neither is answered,
  // since replying to a confirmation could set two peers answering each other endlessly.
  ExpectAnswers(negotiator,
                {{DO, OPTION_COM_PORT, {}}, {DO, OPTION_COM_PORT, {}}, {WILL, OPTION_BINARY, {}}});
  EXPECT_EQ(negotiator.Local(OPTION_COM_PORT), OptionState::Yes);
  EXPECT_EQ(negotiator.Remote(OPTION_BINARY), OptionState::Yes);
}

TEST(TelnetNegotiation, RefusalOfOurRequestIsNotAnswered) {
  OptionNegotiator negotiator = ClientNegotiator();
  Bytes request;
  negotiator.RequestLocal(OPTION_COM_PORT, request);
  // DONT moves the pending option from WantYes straight to No.
  ExpectAnswers(negotiator, {{DONT, OPTION_COM_PORT, {}}});
  EXPECT_EQ(negotiator.Local(OPTION_COM_PORT), OptionState::No);
}

TEST(TelnetNegotiation, OffersAreAcceptedOrRefusedByPolicy) {
  OptionNegotiator negotiator = ClientNegotiator();
  // An answer goes out only when a command changes a state or has to be refused: the first DO for
  // BINARY gets WILL and its repeat nothing, then DONT gets WONT and its repeat nothing. WONT and
  // DONT for options already off are silent too.
  ExpectAnswers(negotiator, {
                                {WILL, OPTION_ECHO, {IAC, DONT, OPTION_ECHO}},
                                {WONT, OPTION_ECHO, {}},
                                {DO, 31, {IAC, WONT, 31}},
                                {DONT, 31, {}},
                                {WILL, OPTION_COM_PORT, {IAC, DO, OPTION_COM_PORT}},
                                {DO, OPTION_BINARY, {IAC, WILL, OPTION_BINARY}},
                                {DO, OPTION_BINARY, {}},
                                {DONT, OPTION_BINARY, {IAC, WONT, OPTION_BINARY}},
                                {DONT, OPTION_BINARY, {}},
                            });
  // WILL and WONT act on the remote side's state, DO and DONT on the local one, so the two are
  // checked separately.
  EXPECT_EQ(negotiator.Remote(OPTION_ECHO), OptionState::No);
  EXPECT_EQ(negotiator.Remote(OPTION_COM_PORT), OptionState::Yes);
  EXPECT_EQ(negotiator.Local(OPTION_BINARY), OptionState::No);
}

}  // namespace
}  // namespace serial::telnet
