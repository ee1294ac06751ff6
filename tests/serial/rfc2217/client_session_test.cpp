// The RFC 2217 client session without a socket: bytes from the server in,
// bytes for the server out, the time given in milliseconds.
#include "serial/rfc2217/client_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "serial/rfc2217/telnet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Agreement = serial::Rfc2217ClientSession::Agreement;
using Reply = serial::Rfc2217ClientSession::Reply;

// The default waits: 5000 ms for the COM-PORT offer, 3000 ms per answer, a
// modem state fresh for 300 ms, 500 ms for a new one.
class ClientSessionTest : public testing::Test {
 protected:
  // Everything the session has for the server so far, which it then forgets.
  Bytes Sent() {
    Bytes sent = session.Outgoing();
    session.Outgoing().clear();
    return sent;
  }

  serial::Rfc2217ClientSession session{serial::Rfc2217Timing{}};
};

const Bytes LINE_AND_MODEM_MASKS = {0xFF, 0xFA, 0x2C, 0x0A, 0x00, 0xFF, 0xF0, 0xFF,
                                    0xFA, 0x2C, 0x0B, 0xFF, 0xFF, 0xFF, 0xF0};

struct NegotiationCase {
  const char* name;
  Bytes fromServer;
  unsigned long at;  // the negotiation's wait started at 1000
  Agreement agreement;
  Bytes answered;  // what the session says back
  bool binaryRefused;
};

class NegotiationTest : public ClientSessionTest,
                        public testing::WithParamInterface<NegotiationCase> {};

// WILL COM-PORT, WILL and DO BINARY, WILL and DO SGA; then ECHO and unknown
// options are refused, requests already agreed get no answer, and the
// COM-PORT option is agreed, refused or left unanswered until its time is up.
TEST_P(NegotiationTest, AsksForComPortBinaryAndSgaAndAnswersTheServer) {
  const NegotiationCase& c = GetParam();
  session.StartNegotiation();
  EXPECT_EQ(Sent(), (Bytes{0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x03,
                           0xFF, 0xFD, 0x03}));
  const serial::Rfc2217ClientSession::OfferWait wait = session.WaitForAgreement(1000);
  session.Receive(c.fromServer, 1100);
  EXPECT_EQ(session.ComPortAgreement(wait, c.at), c.agreement);
  EXPECT_EQ(Sent(), c.answered);
  EXPECT_EQ(session.BinaryRefused(), c.binaryRefused);
  // The line and modem masks follow an agreement, and nothing else.
  session.EndNegotiation();
  EXPECT_EQ(Sent(), c.agreement == Agreement::Agreed ? LINE_AND_MODEM_MASKS : Bytes{});
}

INSTANTIATE_TEST_SUITE_P(
    ClientSession, NegotiationTest,
    testing::Values(
        // boardsim: WILL/DO BINARY, WILL/DO SGA, DO COM-PORT.
        NegotiationCase{"Agreed",
                        {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03,
                         0xFF, 0xFD, 0x2C},
                        1100,
                        Agreement::Agreed,
                        {},
                        false},
        // ser2net's ECHO offer and an unknown option, binary refused both
        // ways, then DO COM-PORT.
        NegotiationCase{"EchoAndUnknownRefused",
                        {0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x18, 0xFF, 0xFC, 0x00, 0xFF, 0xFE, 0x00,
                         0xFF, 0xFD, 0x2C},
                        1100,
                        Agreement::Agreed,
                        {0xFF, 0xFE, 0x01, 0xFF, 0xFC, 0x18},
                        true},
        NegotiationCase{"Refused", {0xFF, 0xFE, 0x2C}, 1100, Agreement::Refused, {}, false},
        NegotiationCase{"StillWaiting", {}, 5999, Agreement::Waiting, {}, false},
        NegotiationCase{"NoAnswerOnceTheTimeIsUp", {}, 6000, Agreement::NoAnswer, {}, false}),
    [](const testing::TestParamInfo<NegotiationCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(ClientSessionTest, DataBeforeTheEndOfTheNegotiationIsTextThenTheBoardsData) {
  session.StartNegotiation();
  session.Receive(Bytes{'P', 'o', 'r', 't', 0xFF, 0xFD, 0x2C, '!'}, 1000);
  EXPECT_EQ(session.TextBeforeAgreement(), "Port!");
  EXPECT_EQ(session.DataWaiting(), 0u);
  session.EndNegotiation();
  session.Receive(Bytes{0x00, 0xFF, 0xFF, 0x0D}, 1010);
  EXPECT_EQ(session.TextBeforeAgreement(), "Port!");
  Bytes data;
  while (session.DataWaiting() > 0) data.push_back(session.TakeDataByte());
  EXPECT_EQ(data, (Bytes{0x00, 0xFF, 0x0D}));
}

// SET-BAUDRATE 115200 and its answer, 101 with the rate.
const Bytes BAUD_ANSWER = {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0};
const Bytes BAUD_VALUE = {0x00, 0x01, 0xC2, 0x00};

TEST_F(ClientSessionTest, AnAnswerFillsTheOldestWaitForItsCode) {
  session.SendCommand(1, BAUD_VALUE, true);
  session.SendCommand(5, 0x0B, true);
  EXPECT_EQ(Sent(), (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0, 0xFF, 0xFA,
                           0x2C, 0x05, 0x0B, 0xFF, 0xF0}));
  const auto control = session.WaitForReply(5, 1000);
  const auto baud = session.WaitForReply(1, 1000);
  EXPECT_EQ(session.ReplyState(baud, 1000), Reply::Waiting);
  session.Receive(BAUD_ANSWER, 1200);
  EXPECT_EQ(session.ReplyState(baud, 1200), Reply::Arrived);
  EXPECT_EQ(session.ReplyState(control, 1200), Reply::Waiting);
  EXPECT_EQ(session.EndWait(baud), BAUD_VALUE);
  // An answer is taken once.
  EXPECT_EQ(session.ReplyState(baud, 1200), Reply::Waiting);
}

// An answer that comes after its wait was given up, or that nobody asked
// for (a setting another client of the server changed), is not taken for
// the answer to a later command.
TEST_F(ClientSessionTest, AMissingAnswerIsGivenUpAndALateOrUnaskedOneChangesNothing) {
  session.SendCommand(1, BAUD_VALUE, true);
  const auto first = session.WaitForReply(1, 1000);
  EXPECT_EQ(session.ReplyState(first, 3999), Reply::Waiting);
  EXPECT_EQ(session.ReplyState(first, 4000), Reply::Missing);
  EXPECT_EQ(session.EndWait(first), std::nullopt);
  session.Receive(BAUD_ANSWER, 4100);  // the late answer
  session.Receive(BAUD_ANSWER, 4200);  // and one nobody asked for

  session.SendCommand(1, BAUD_VALUE, true);
  const auto second = session.WaitForReply(1, 5000);
  EXPECT_EQ(session.ReplyState(second, 5000), Reply::Waiting);
  const Bytes answer38400 = {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x96, 0x00, 0xFF, 0xF0};
  session.Receive(answer38400, 5100);
  EXPECT_EQ(session.EndWait(second), (Bytes{0x00, 0x00, 0x96, 0x00}));
}

TEST_F(ClientSessionTest, OurOwnCommandsComingBackTellOfAMirroringPeer) {
  session.Receive(Bytes{0xFF, 0xFA, 0x2C, 0x08, 0xFF, 0xF0}, 1000);  // FLOWCONTROL-SUSPEND
  EXPECT_FALSE(session.MirrorsCommands());
  session.Receive(Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0}, 1010);
  EXPECT_TRUE(session.MirrorsCommands());
}

// A purge drops what comes before its answer and what waited before it;
// what comes afterwards counts.
TEST_F(ClientSessionTest, APurgeDropsTheDataOnItsWayBeforeItsAnswer) {
  session.Receive(Bytes{0x01, 0x02}, 1000);
  session.StartPurge(true);
  EXPECT_EQ(Sent(), (Bytes{0xFF, 0xFA, 0x2C, 0x0C, 0x03, 0xFF, 0xF0}));
  const auto wait = session.WaitForReply(12, 1000);
  session.Receive(Bytes{0x03, 0xFF, 0xFA, 0x2C, 0x70, 0x03, 0xFF, 0xF0}, 1010);
  EXPECT_EQ(session.ReplyState(wait, 1010), Reply::Arrived);
  EXPECT_EQ(session.EndWait(wait), Bytes{0x03});
  session.EndPurge();
  EXPECT_EQ(session.DataWaiting(), 0u);
  session.Receive(Bytes{0x04}, 1020);
  ASSERT_EQ(session.DataWaiting(), 1u);
  EXPECT_EQ(session.TakeDataByte(), 0x04);
}

// Each report as the server sends it (0xFF doubled), then CTS and the count
// of reports that CTS changed and is active.
TEST_F(ClientSessionTest, CtsIsTheLastReportAndActivationsCountLevelAndDeltaChanges) {
  EXPECT_EQ(session.Cts(), std::nullopt);
  struct Step {
    Bytes value;
    bool cts;
    std::uint32_t activations;
  } steps[] = {
      {{0x00}, false, 0},      {{0x11}, true, 1},  // CTS on with its delta bit
      {{0x10}, true, 1},                           // the level again: no change
      {{0x11}, true, 2},                           // a dip too short for the server's sampling
      {{0x00}, false, 2},                          // off, reported by a server without deltas
      {{0x10}, true, 3},                           // on again, told by the level alone
      {{0xFF, 0xFF}, true, 4},                     // every line and delta
  };
  unsigned long now = 1000;
  for (const Step& step : steps) {
    Bytes report = {0xFF, 0xFA, 0x2C, 0x6B};
    report.insert(report.end(), step.value.begin(), step.value.end());
    report.insert(report.end(), {0xFF, 0xF0});
    session.Receive(report, now += 10);
    EXPECT_EQ(session.Cts(), step.cts) << "after " << int{step.value[0]};
    EXPECT_EQ(session.CtsActivations(), step.activations) << "after " << int{step.value[0]};
  }
}

TEST_F(ClientSessionTest, TheModemStateIsAskedForWhenOldAndNotMoreOftenThanItIsFresh) {
  EXPECT_TRUE(session.ModemStateStale(1000));  // none known
  session.Receive(Bytes{0xFF, 0xFA, 0x2C, 0x6B, 0x10, 0xFF, 0xF0}, 1000);
  EXPECT_FALSE(session.ModemStateStale(1299));
  EXPECT_TRUE(session.ModemStateStale(1300));

  // Asked for with the empty NOTIFY-MODEMSTATE and the mask again.
  const serial::Rfc2217ClientSession::ModemWait silent = session.AskForModemState(1300);
  EXPECT_EQ(Sent(), (Bytes{0xFF, 0xFA, 0x2C, 0x07, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x0B, 0xFF, 0xFF,
                           0xFF, 0xF0}));
  EXPECT_FALSE(session.ModemWaitOver(silent, 1799));
  EXPECT_TRUE(session.ModemWaitOver(silent, 1800));
  // Unanswered, the old level stays in use until the request is as old.
  EXPECT_FALSE(session.ModemStateStale(1599));
  EXPECT_TRUE(session.ModemStateStale(1600));

  const serial::Rfc2217ClientSession::ModemWait answered = session.AskForModemState(1600);
  session.Receive(Bytes{0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0}, 1650);
  EXPECT_TRUE(session.ModemWaitOver(answered, 1650));
  EXPECT_EQ(session.Cts(), false);
  EXPECT_FALSE(session.ModemStateStale(1900));
}

struct UnsentCase {
  std::size_t taken;  // escaped bytes the connection took
  Bytes kept;
};

// 0x41 0xFF 0x42 goes out as 41 FF FF 42: what the connection did not take
// is dropped, but for the second half of a doubled 0xFF whose first went out.
TEST_F(ClientSessionTest, UnsentDataIsDroppedWithoutSplittingADoubledFF) {
  const Bytes data = {0x41, 0xFF, 0x42};
  for (const UnsentCase& c :
       {UnsentCase{0, {}}, UnsentCase{1, {}}, UnsentCase{2, {0xFF}}, UnsentCase{3, {}}}) {
    session.SendData(data);
    ASSERT_EQ(session.Outgoing(), (Bytes{0x41, 0xFF, 0xFF, 0x42}));
    Bytes& outgoing = session.Outgoing();
    outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(c.taken));
    session.DropUnsentData(data);
    EXPECT_EQ(Sent(), c.kept) << c.taken << " taken";
  }
}

// Data bytes numbered 0, 1, 2, ... (0xFF doubled on the wire), as a server
// sends them once the negotiation is over.
Bytes NumberedData(std::size_t from, std::size_t count) {
  Bytes data;
  for (std::size_t n = from; n < from + count; ++n) data.push_back(static_cast<std::uint8_t>(n));
  Bytes escaped;
  serial::telnet::AppendEscaped(data, escaped);
  return escaped;
}

// Like a UART's full queue: the oldest bytes stay, what comes on top is
// dropped and counted, and reading makes room again. A purge's drops are no
// overrun.
TEST_F(ClientSessionTest, AFullInputQueueKeepsTheOldestBytesAndCountsWhatItDrops) {
  session.Receive(NumberedData(0, 5000), 1000);
  EXPECT_EQ(session.DataWaiting(), 4096u);
  EXPECT_EQ(session.InputOverrunBytes(), 904u);
  for (std::size_t n = 0; n < 96; ++n) ASSERT_EQ(session.TakeDataByte(), n % 256);
  session.Receive(NumberedData(10000, 200), 1010);
  EXPECT_EQ(session.InputOverrunBytes(), 1008u);
  Bytes kept;
  while (session.DataWaiting() > 0) kept.push_back(session.TakeDataByte());
  Bytes expected;
  for (std::size_t n = 96; n < 4096; ++n) expected.push_back(static_cast<std::uint8_t>(n));
  for (std::size_t n = 10000; n < 10096; ++n) expected.push_back(static_cast<std::uint8_t>(n));
  EXPECT_EQ(kept, expected);

  session.SetInputQueueSize(16);
  session.StartPurge(false);
  session.Receive(NumberedData(0, 100), 1020);
  session.EndPurge();
  session.Receive(NumberedData(0, 20), 1030);
  EXPECT_EQ(session.DataWaiting(), 16u);
  EXPECT_EQ(session.InputOverrunBytes(), 1012u);
}

// A server that floods us with requests and does not read our answers gets
// no more of them once 4 KB wait unsent; once it reads, it is answered again.
TEST_F(ClientSessionTest, AnswersToANegotiationFloodWaitUnsentOnlyUpToABound) {
  Bytes flood;
  for (int repeat = 0; repeat < 100; ++repeat) {
    for (std::uint8_t option = 100; option < 200; ++option) {
      serial::telnet::AppendNegotiation(serial::telnet::WILL, option, flood);
      serial::telnet::AppendNegotiation(serial::telnet::DO, option, flood);
    }
  }
  for (int chunk = 0; chunk < 100; ++chunk) session.Receive(flood, 1000);
  EXPECT_LE(session.Outgoing().size(), 4096u + 3u);
  session.Outgoing().clear();
  session.Receive(Bytes{0xFF, 0xFB, 0x63}, 1010);  // WILL 99
  EXPECT_EQ(Sent(), (Bytes{0xFF, 0xFE, 0x63}));    // DONT 99
}

}  // namespace
