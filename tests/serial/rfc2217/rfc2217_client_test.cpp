// The RFC 2217 client against a third-party server: pySerial's PortManager
// in front of a fake port whose board echoes every byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "serial/device.h"
#include "serial/port.h"
#include "serial/rfc2217/rfc2217_line.h"
#include "tests/serial/rfc2217/portmanager_server.h"
#include "tests/serial/rfc2217/shown_line.h"
#include "tests/support/cts_wait.h"
#include "tests/support/loopback_socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Short waits, so that the paths where a server stays silent end quickly.
serial::Rfc2217Timing QuickTiming() {
  // The 300 ms of comPortOfferMs and replyMs come back in messages the tests compare word for word
  // ("in 300 ms") and in the time bound of the control-change test, so a new value here has to be
  // changed there as well.
  serial::Rfc2217Timing timing;
  timing.comPortOfferMs = 300;
  timing.replyMs = 300;
  timing.modemRefreshMs = 200;
  return timing;
}

// Collects console output and the line's own messages in one string. A test that expects it to be
// empty therefore checks that neither source said anything.
class Rfc2217ClientTest : public testing::Test {
 protected:
  void SetUp() override { platform::CaptureConsoleOutput(&console); }
  // The capture holds a pointer to a member of this fixture, so it has to end before the fixture
  // is destroyed.
  void TearDown() override { platform::CaptureConsoleOutput(nullptr); }

  // The client, showing what it explains and warns of in console.
  std::unique_ptr<serial::LineDriver> MakeLine(
      const serial::Rfc2217Timing& timing = serial::Rfc2217Timing{}) {
    return std::make_unique<ShownLine>(MakeRfc2217LineDriver(timing), console);
  }

  // What OpenPort does with a line: open, purge, time-outs (2000 ms per read,
  // 100 ms per write), 8N1 at the rate, no flow control, RTS and DTR off.
  std::unique_ptr<serial::LineDriver> OpenLine(
      const std::string& device, std::uint32_t baudRate = 115200,
      const serial::Rfc2217Timing& timing = serial::Rfc2217Timing{}) {
    // The steps use EXPECT, since gtest's ASSERT macros can only return from void functions. After
    // a failed step the helper goes on and still returns the line.
    std::unique_ptr<serial::LineDriver> line = MakeLine(timing);
    EXPECT_TRUE(line->Open(device)) << console;
    EXPECT_TRUE(line->SetQueueSizes(4096, 4096));
    EXPECT_TRUE(line->Purge());
    EXPECT_TRUE(line->SetTimeouts(serial::LineTimeouts{2000, 0, 2000, 0, 100}));
    serial::LineSettings settings;
    // The settings are read first, so that SetState gets the driver's own values for everything
    // except the rate.
    EXPECT_TRUE(line->GetState(settings));
    settings.baudRate = baudRate;
    EXPECT_TRUE(line->SetState(settings)) << console;
    return line;
  }

  // Reads the state, changes the two flow control fields together and writes it back, so the rate
  // and the other settings stay as they are. Turning it off selects RtsMode::Disabled, which also
  // drops RTS. False means that reading or writing the state failed.
  static bool SetFlowControl(serial::LineDriver& line, bool on) {
    serial::LineSettings settings;
    if (!line.GetState(settings)) return false;
    settings.ctsOutputFlow = on;
    settings.rts = on ? serial::RtsMode::Handshake : serial::RtsMode::Disabled;
    return line.SetState(settings);
  }

  std::string console;
};

// Gives the index of the first match, or std::string::npos when there is none.
std::size_t Find(const Bytes& haystack, const Bytes& needle) {
  const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() ? std::string::npos : static_cast<std::size_t>(at - haystack.begin());
}

TEST_F(Rfc2217ClientTest, OpenNegotiatesThenAppliesTheLineSettings) {
  PortManagerServer server;
  // Closing the line at once ends the connection, which Finish needs before it can hand over the
  // record.
  OpenLine(server.Device()).reset();
  const std::vector<ServerEvent> events = server.Finish();
  // The events are named from the server's side: "rx" is what the client sent, "tx" what it
  // received.
  const Bytes sent = Stream(events, "rx");

  // WILL COM-PORT, WILL and DO BINARY, WILL and DO SGA; ECHO refused.
  const Bytes requests = {0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD,
                          0x00, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03};
  // Only the first 15 bytes have a fixed place. The client's answers to the server's own requests
  // follow them, and those are searched for instead.
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + requests.size()), requests) << Hex(sent);
  EXPECT_NE(Find(sent, {0xFF, 0xFE, 0x01}), std::string::npos) << "DONT ECHO";
  EXPECT_EQ(Find(sent, {0xFF, 0xFD, 0x01}), std::string::npos) << "no DO ECHO";
  // Line mask 0, modem mask 0xFF (doubled) with the delta bits.
  EXPECT_NE(Find(sent, {0xFF, 0xFA, 0x2C, 0x0A, 0x00, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x0B, 0xFF,
                        0xFF, 0xFF, 0xF0}),
            std::string::npos);

  // No COM-PORT command before the server's DO COM-PORT.
  double agreedAt = -1;
  // A value of -1 stands for "not seen yet". Each time is set by the first matching event only, so
  // later commands cannot move it.
  double firstCommandAt = -1;
  for (const ServerEvent& event : events) {
    if (event.what == "tx" && agreedAt < 0 && event.value.find("fffd2c") != std::string::npos) {
      agreedAt = event.time;
    }
    if (event.what == "rx" && firstCommandAt < 0 &&
        event.value.find("fffa2c") != std::string::npos) {
      firstCommandAt = event.time;
    }
  }
  // Without this check, an agreement that was never seen would leave -1 here, and any command time
  // would pass the comparison below. A missing command fails there by itself, because its -1 is
  // not above a real time.
  ASSERT_GE(agreedAt, 0);
  EXPECT_GT(firstCommandAt, agreedAt);

  // The whole list is compared, so order and number count. Purge gives the first two entries and
  // SetState the other eight. Tests that look at later changes skip exactly these ten, so an
  // additional command during the open shifts them too.
  EXPECT_EQ(
      LineChanges(events),
      (std::vector<std::string>{"purge rx", "purge tx", "baudrate 115200", "bytesize 8", "parity N",
                                "stopbits 1", "xonxoff 0", "rtscts 0", "dtr 0", "rts 0"}));
  EXPECT_EQ(events.back().what, "eof");
  EXPECT_EQ(console, "");
}

// The parameter is an option for the server, and each test of the suite runs once per value.
class TransparencyTest : public Rfc2217ClientTest,
                         public testing::WithParamInterface<const char*> {};

// Every byte value, runs of 0xFF and the CR NUL / CR LF pairs reach the board
// unchanged, and its echo comes back unchanged, also when the server's bytes
// arrive one TCP segment at a time.
TEST_P(TransparencyTest, AllByteValuesPassBothWays) {
  std::vector<std::string> options;
  if (*GetParam() != '\0') options.push_back(GetParam());
  PortManagerServer server(options);
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  Bytes data;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int value = 0; value < 256; ++value) data.push_back(static_cast<std::uint8_t>(value));
  // The loop ended with 0xFF, so these four make a run of five, which is ten bytes on the wire
  // once doubled. With the 11 bytes added here the test sends 267.
  data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0x0D, 0x00});

  Bytes echoed;
  // Each byte waits for its echo before the next one leaves, so a lost or additional byte shows at
  // the value that caused it.
  for (const std::uint8_t byte : data) {
    ASSERT_TRUE(line->WriteByte(byte));
    int answer = serial::NO_BYTE;
    ASSERT_TRUE(line->ReadByte(answer));
    // ReadByte also returns true when its time runs out, and only NO_BYTE tells that case from an
    // echo.
    ASSERT_NE(answer, serial::NO_BYTE) << "no echo for " << int{byte};
    echoed.push_back(static_cast<std::uint8_t>(answer));
  }
  EXPECT_EQ(echoed, data);
  line.reset();
  // The board's own record is compared as well, since two errors that cancel out on the way there
  // and back would leave the echo correct.
  EXPECT_EQ(BoardReceived(server.Finish()), data);
}

// A block written whole (one piece to the connection) reaches the board
// unchanged, 0xFF doubled inside it, and comes back byte for byte.
TEST_P(TransparencyTest, BlockWrittenWholePassesBothWays) {
  std::vector<std::string> options;
  if (*GetParam() != '\0') options.push_back(GetParam());
  PortManagerServer server(options);
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  // Three of the 12 bytes are 0xFF, two of them side by side, so doubling adds three bytes on the
  // wire.
  const Bytes data = {0x00, 0x00, 0xB4, 0x01, 0xFF, 0xFF, 0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0x7F};
  // Makes sure the driver claims to send a block in one piece, which is the path this test is
  // about.
  ASSERT_TRUE(line->WritesBlocksWhole());
  ASSERT_TRUE(line->WriteBlock(data));
  Bytes echoed;
  for (std::size_t i = 0; i < data.size(); ++i) {
    int answer = serial::NO_BYTE;
    ASSERT_TRUE(line->ReadByte(answer));
    ASSERT_NE(answer, serial::NO_BYTE) << "no echo for byte " << i;
    echoed.push_back(static_cast<std::uint8_t>(answer));
  }
  EXPECT_EQ(echoed, data);
  line.reset();
  // The loop above reads only as many bytes as were written. A surplus byte would show here, in
  // what the board received.
  EXPECT_EQ(BoardReceived(server.Finish()), data);
}

INSTANTIATE_TEST_SUITE_P(Rfc2217, TransparencyTest, testing::Values("", "--split-writes"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the option text with its dashes cannot serve as one.
                           return *info.param == '\0' ? std::string("WholeSegments")
                                                      : std::string("SplitSegments");
                         });

TEST_F(Rfc2217ClientTest, NewRateIsConfirmedBeforeTheNextByteLeaves) {
  // The delay opens a gap between the command and its answer, in which a byte sent too early would
  // be seen. It stays below the default reply wait of 3000 ms, so SetState still succeeds.
  PortManagerServer server({"--baud-reply-delay", "300"});
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  ASSERT_TRUE(line->WriteByte(0x7F));
  serial::LineSettings settings;
  ASSERT_TRUE(line->GetState(settings));
  settings.baudRate = 38400;
  ASSERT_TRUE(line->SetState(settings)) << console;
  ASSERT_TRUE(line->WriteByte(0x0F));
  line.reset();

  const std::vector<ServerEvent> events = server.Finish();
  double confirmedAt = -1;
  double byteSentAt = -1;
  for (const ServerEvent& event : events) {
    // This is the answer to SET-BAUDRATE: code 0x65 is 101, or 1 + 100, and 0x00009600 is 38400.
    if (event.what == "tx" && event.value == "fffa2c6500009600fff0") confirmedAt = event.time;
    // The byte counts only once the confirmation has been seen. If it left earlier, byteSentAt
    // stays -1 and the comparison below fails.
    if (event.what == "rx" && event.value.find("0f") == 0 && confirmedAt >= 0 && byteSentAt < 0) {
      byteSentAt = event.time;
    }
  }
  ASSERT_GE(confirmedAt, 0);
  EXPECT_GT(byteSentAt, confirmedAt);
  std::vector<std::string> data;
  for (const ServerEvent& event : events) {
    if (event.what == "data") data.push_back(event.value);
  }
  // Each entry has the byte and the rate the port had when it arrived, so this shows that the
  // first byte still went out at the old rate.
  EXPECT_EQ(data, (std::vector<std::string>{"7f 115200", "0f 38400"}));
}

TEST_F(Rfc2217ClientTest, RateTheServerRefusesEndsWithItsAnswer) {
  PortManagerServer server;
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  serial::LineSettings settings;
  ASSERT_TRUE(line->GetState(settings));
  // The server keeps its 115200 and answers with that, so the refusal shows as a rate in the
  // answer that differs from the one asked for. The error is EINVAL, whereas a missing answer
  // gives ETIMEDOUT.
  settings.baudRate = 12345;
  EXPECT_FALSE(line->SetState(settings));
  EXPECT_EQ(line->LastError(), EINVAL);
  EXPECT_EQ(console, "\nRFC 2217 server " + server.Device().substr(10) +
                         " refused baud rate 12345 (it answered 115200)\n");
}

TEST_F(Rfc2217ClientTest, RtsEdgesFlowControlAndTheCloseSequence) {
  PortManagerServer server;
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  ASSERT_TRUE(line->SetRts(true));
  ASSERT_TRUE(line->SetRts(false));
  ASSERT_TRUE(SetFlowControl(*line, true));
  // A rate change keeps flow control as it is.
  serial::LineSettings settings;
  // GetState has to report the handshake mode set above. If it gave back a default, this SetState
  // would turn flow control off along with changing the rate.
  ASSERT_TRUE(line->GetState(settings));
  settings.baudRate = 38400;
  ASSERT_TRUE(line->SetState(settings));
  // CloseLinkAndExit: flow control off, RTS dropped, then the end.
  ASSERT_TRUE(SetFlowControl(*line, false));
  ASSERT_TRUE(line->SetRts(false));
  line.reset();

  const std::vector<ServerEvent> events = server.Finish();
  std::vector<std::string> changes = LineChanges(events);
  changes.erase(changes.begin(), changes.begin() + 10);  // those of the open
  // The two SetRts calls give "rts 1" and "rts 0", and flow control on gives "rtscts 1" and "rts
  // 1". The rate change adds a single entry. Flow control off gives three, and the last "rts 0" is
  // the final SetRts, which is sent although RTS is already off.
  EXPECT_EQ(changes,
            (std::vector<std::string>{"rts 1", "rts 0", "rtscts 1", "rts 1", "baudrate 38400",
                                      "xonxoff 0", "rtscts 0", "rts 0", "rts 0"}));
  EXPECT_EQ(events.back().what, "eof");
  EXPECT_EQ(console, "");
}

TEST_F(Rfc2217ClientTest, CtsFollowsTheServersNotifications) {
  PortManagerServer server;
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  EXPECT_TRUE(WaitForCts(*line, false));
  server.Command("cts 1");
  EXPECT_TRUE(WaitForCts(*line, true));
  server.Command("cts 0");
  EXPECT_TRUE(WaitForCts(*line, false));
  server.Command("cts 1");
  EXPECT_TRUE(WaitForCts(*line, true));

  // A level older than 300 ms is asked for again (empty NOTIFY-MODEMSTATE).
  platform::SleepMilliseconds(350);
  std::uint32_t status = 0;
  ASSERT_TRUE(line->GetModemStatus(status));
  // Compared for equality, so no other modem line may be reported as active.
  EXPECT_EQ(status, serial::MODEM_STATUS_CTS);
  line.reset();
  // CTS was on before the pause too, so the status alone would not show whether the client asked
  // again. The bytes it sent do.
  EXPECT_NE(Find(Stream(server.Finish(), "rx"), {0xFF, 0xFA, 0x2C, 0x07, 0xFF, 0xF0}),
            std::string::npos);
}

TEST_F(Rfc2217ClientTest, CtsFromAPollingServerArrivesLate) {
  PortManagerServer server({"--poll-period", "0.5"});
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  server.Command("cts 1");
  // The longer wait leaves room for a change that is reported only at the server's next poll.
  EXPECT_TRUE(WaitForCts(*line, true, 2000));
}

// A server that samples its lines may report a dip of CTS only by the delta
// bit, with the level unchanged: it counts as an activation all the same.
TEST_F(Rfc2217ClientTest, ActivationsCountChangesToActiveAlsoByTheDeltaBit) {
  PortManagerServer server;
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  ASSERT_TRUE(WaitForCts(*line, false));
  // The count is compared with this starting value, so reports from the open do not matter.
  const std::uint32_t before = line->CtsActivationReports();
  server.Command("cts 1");
  ASSERT_TRUE(WaitForCts(*line, true));
  EXPECT_EQ(line->CtsActivationReports(), before + 1);
  // 0x6B is 107, the server's modem state report. In 0x11, 0x10 is the CTS level, which is on
  // already, and 0x01 is its delta bit.
  server.Command("raw fffa2c6b11fff0");  // CTS on, delta CTS
  // Command returns once the server has sent the report, but the client still has to take it in
  // before the count can show it. The refresh itself must not add an activation.
  ASSERT_TRUE(line->RefreshModemStatus());
  EXPECT_EQ(line->CtsActivationReports(), before + 2);
  server.Command("cts 0");
  ASSERT_TRUE(WaitForCts(*line, false));
  // Going off is no activation, so the count stays.
  EXPECT_EQ(line->CtsActivationReports(), before + 2);
}

TEST_F(Rfc2217ClientTest, NoModemStateAtAllIsAnErrorNotCtsOff) {
  PortManagerServer server({"--no-modem-state"});
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device(), 115200, QuickTiming());
  std::uint32_t status = 0;
  // A true result with status 0 would read as CTS off, so an unknown state has to come back as a
  // failure.
  EXPECT_FALSE(line->GetModemStatus(status));
  EXPECT_EQ(line->LastError(), ETIMEDOUT);
  EXPECT_EQ(console, "\nRFC 2217 server " + server.Device().substr(10) +
                         " reports no modem state: CTS unknown\n");
}

TEST_F(Rfc2217ClientTest, PurgeDropsWhatCameBeforeItsAnswer) {
  PortManagerServer server({"--stale-on-purge", "5354414c45"});
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  server.Command("send 0102ff03");
  // Gives the four bytes time to arrive, so that the purge meets data already at the client as
  // well as data that comes ahead of its answer.
  platform::SleepMilliseconds(50);
  ASSERT_TRUE(line->Purge());
  // Starts at a value that cannot be right, so that a call which leaves it unchanged is noticed.
  std::size_t waiting = 99;
  ASSERT_TRUE(line->InputCount(waiting));
  EXPECT_EQ(waiting, 0u);
  ASSERT_TRUE(line->WriteByte(0x42));
  int echo = serial::NO_BYTE;
  ASSERT_TRUE(line->ReadByte(echo));
  // Any byte that outlived the purge would be read here in front of the echo.
  EXPECT_EQ(echo, 0x42);
  ASSERT_TRUE(line->InputCount(waiting));
  EXPECT_EQ(waiting, 0u);
}

TEST_F(Rfc2217ClientTest, InputCountTakesInWhatArrivedSinceTheLastLook) {
  PortManagerServer server;
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  // Asks every 5 ms until at least the wanted number waits, a call fails or 2 seconds are over. It
  // returns the last count, so a shortfall or a surplus shows in the caller's comparison.
  const auto countWithin2s = [&line](std::size_t wanted) {
    const unsigned long deadline = platform::MillisecondsSinceStart() + 2000;
    std::size_t waiting = 0;
    while (line->InputCount(waiting) && waiting < wanted &&
           platform::MillisecondsSinceStart() < deadline) {
      platform::SleepMilliseconds(5);
    }
    return waiting;
  };
  server.Command("send 01");
  EXPECT_EQ(countWithin2s(1), 1u);
  server.Command("send 02ff03");
  // Nothing is read in between, so the three new bytes add to the first one. The 0xFF counts once,
  // although it is doubled on the wire.
  EXPECT_EQ(countWithin2s(4), 4u);
}

TEST_F(Rfc2217ClientTest, UnconfirmedPurgeWarnsOnceAndGoesOn) {
  PortManagerServer server({"--ignore", "0c"});
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device(), 115200, QuickTiming());
  // 0x0C is the purge command. OpenLine has already purged once and caused the warning, so this
  // second purge must succeed without another.
  ASSERT_TRUE(line->Purge());
  const std::string warning =
      "\nWarning: RFC 2217 server " + server.Device().substr(10) + " does not confirm purges\n";
  EXPECT_EQ(console, warning);
  ASSERT_TRUE(line->WriteByte(0x42));
  int echo = serial::NO_BYTE;
  ASSERT_TRUE(line->ReadByte(echo));
  EXPECT_EQ(echo, 0x42);
}

TEST_F(Rfc2217ClientTest, UnconfirmedControlChangesWarnOnceAndAreNotWaitedForAgain) {
  PortManagerServer server({"--ignore", "05"});
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device(), 115200, QuickTiming());
  // The clock starts after OpenLine, whose control commands have already used up the wait for a
  // missing answer and caused the warning.
  const unsigned long start = platform::MillisecondsSinceStart();
  ASSERT_TRUE(line->SetRts(true));
  ASSERT_TRUE(line->SetRts(false));
  EXPECT_LT(platform::MillisecondsSinceStart() - start,
            300u);  // not one more 300 ms wait for a reply
  EXPECT_EQ(console, "\nWarning: RFC 2217 server " + server.Device().substr(10) +
                         " does not confirm RTS, DTR and flow control changes\n");
}

TEST_F(Rfc2217ClientTest, UnconfirmedRateEndsTheSetting) {
  PortManagerServer server({"--ignore", "01"});
  // OpenLine cannot be used here, because it expects SetState to succeed. Unlike a purge or a
  // control change, a rate that is not confirmed makes the call fail.
  std::unique_ptr<serial::LineDriver> line = MakeLine(QuickTiming());
  ASSERT_TRUE(line->Open(server.Device()));
  serial::LineSettings settings;
  settings.baudRate = 115200;
  EXPECT_FALSE(line->SetState(settings));
  EXPECT_EQ(line->LastError(), ETIMEDOUT);
  EXPECT_EQ(console, "\nRFC 2217 server " + server.Device().substr(10) +
                         " did not confirm the baud rate in 300 ms\n");
}

TEST_F(Rfc2217ClientTest, ReadWithoutByteEndsAfterTheReadTimeOut) {
  PortManagerServer server({"--no-echo"});
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  ASSERT_TRUE(line->SetTimeouts(serial::LineTimeouts{300, 0, 300, 0, 100}));
  ASSERT_TRUE(line->WriteByte(0x55));
  const unsigned long start = platform::MillisecondsSinceStart();
  // Starts as a valid byte value, so NO_BYTE below has to come from the read.
  int byte = 0;
  ASSERT_TRUE(line->ReadByte(byte));
  const unsigned long elapsed = platform::MillisecondsSinceStart() - start;
  EXPECT_EQ(byte, serial::NO_BYTE);
  EXPECT_GE(elapsed, 300u);
  // OpenLine had set 2000 ms per read, so ending below 1000 ms shows that the new time-out
  // replaced it.
  EXPECT_LT(elapsed, 1000u);
}

TEST_F(Rfc2217ClientTest, ServerClosingMidRunEndsReadsWithAMessage) {
  PortManagerServer server;
  std::unique_ptr<serial::LineDriver> line = OpenLine(server.Device());
  server.Command("close");
  int byte = 0;
  // A lost connection makes the read fail, whereas a time-out succeeds with NO_BYTE.
  EXPECT_FALSE(line->ReadByte(byte));
  EXPECT_EQ(line->LastError(), ECONNRESET);
  EXPECT_EQ(console,
            "\nRFC 2217 server " + server.Device().substr(10) + " closed the connection\n");
  EXPECT_FALSE(line->WriteByte(0x01));
  // The reason stays known after the read that met it, and the write reports the same error.
  EXPECT_EQ(line->LastError(), ECONNRESET);
}

// Servers that cannot be used: each ends Open with a line that says why.
struct RefusalCase {
  const char* name;
  const char* option;
  std::string message;  // after "\nRFC 2217 server 127.0.0.1:<port>"
  // What LastError must give: EPROTONOSUPPORT where the option is refused or goes unanswered,
  // ECONNRESET where the server hangs up.
  int error;
};

class RefusingServerTest : public Rfc2217ClientTest,
                           public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusingServerTest, OpenFailsWithTheReason) {
  PortManagerServer server({GetParam().option});
  std::unique_ptr<serial::LineDriver> line = MakeLine(QuickTiming());
  EXPECT_FALSE(line->Open(server.Device()));
  EXPECT_EQ(line->LastError(), GetParam().error);
  EXPECT_EQ(console, "\nRFC 2217 server " + server.Device().substr(10) + GetParam().message);
}

// The "300 ms" in the second message is comPortOfferMs from QuickTiming. In the third, the quoted
// words are text the server sent before it closed the connection.
INSTANTIATE_TEST_SUITE_P(
    Rfc2217, RefusingServerTest,
    testing::Values(
        RefusalCase{"RefusesComPort", "--refuse-com-port",
                    " does not offer RFC 2217 (it refused the COM-PORT option)\n", EPROTONOSUPPORT},
        RefusalCase{"SilentPort", "--silent",
                    " does not offer RFC 2217 (no answer to the COM-PORT option in 300 ms)\n",
                    EPROTONOSUPPORT},
        RefusalCase{"PortInUse", "--busy", " closed the connection: \"Port already in use\"\n",
                    ECONNRESET}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A plain TCP echo port agrees to everything by mirroring it; the first
// setting shows what it is.
TEST_F(Rfc2217ClientTest, MirroringTcpPortIsToldApart) {
  PortManagerServer server({"--raw-echo"});
  std::unique_ptr<serial::LineDriver> line = MakeLine(QuickTiming());
  // The open has to succeed, since mirrored negotiation looks like agreement.
  ASSERT_TRUE(line->Open(server.Device()));
  serial::LineSettings settings;
  settings.baudRate = 115200;
  // The command comes back with its own code 1 instead of the answer code 101. The client has to
  // recognise that and report EPROTONOSUPPORT, not a missing answer.
  EXPECT_FALSE(line->SetState(settings));
  EXPECT_EQ(line->LastError(), EPROTONOSUPPORT);
  EXPECT_EQ(console, "\nRFC 2217 server " + server.Device().substr(10) +
                         " sends our commands back: it does not speak RFC 2217\n");
}

TEST_F(Rfc2217ClientTest, NobodyListeningIsConnectionRefused) {
  // A port that was just free: bind, learn it, close.
  std::uint16_t freePort = 0;
  const int probe = ListenOnLoopback(freePort);
  ASSERT_GE(probe, 0);
  // The port must no longer be listening when the client connects, otherwise the system would
  // accept the connection.
  close(probe);
  const std::string port = std::to_string(freePort);

  std::unique_ptr<serial::LineDriver> line = MakeLine();
  EXPECT_FALSE(line->Open("rfc2217://127.0.0.1:" + port));
  EXPECT_EQ(line->LastError(), ECONNREFUSED);
  EXPECT_EQ(console, "\nRFC 2217 server 127.0.0.1:" + port +
                         ": cannot connect: Connection refused (error " +
                         std::to_string(ECONNREFUSED) + ")\n");
}

TEST_F(Rfc2217ClientTest, DeviceNameWithoutAHostAndAPortIsRejected) {
  // In turn: no port, a bracket left open without and with a port, an IPv6 address without
  // brackets, where the colon before the port cannot be told from the others, and a stray bracket
  // inside the host part.
  for (const char* device : {"rfc2217://127.0.0.1", "rfc2217://[::1", "rfc2217://[::1:7000",
                             "rfc2217://::1:7000", "rfc2217://[:]:7000]:7000"}) {
    SCOPED_TRACE(device);
    // The string keeps growing within a test, so the message of the previous name has to go before
    // the next comparison.
    console.clear();
    std::unique_ptr<serial::LineDriver> line = MakeLine();
    EXPECT_FALSE(line->Open(device));
    EXPECT_EQ(line->LastError(), EINVAL);
    EXPECT_EQ(console, std::string("\nNot an RFC 2217 device name: ") + device +
                           " (expected rfc2217://host:port)\n");
  }
}

}  // namespace
