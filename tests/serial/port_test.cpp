// The port operations over a scripted line: what reaches the line, the
// messages and the way out of every failure.
#include "serial/port.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/process_exit.h"
#include "run/run_events.h"
#include "serial/port_testing.h"
#include "tests/support/exit_code.h"
#include "tests/support/scripted_line_driver.h"

namespace {

// The failure the run's listeners heard of, however it ended the run.
struct FaultHeard final : run::RunEvents {
  // Only the first failure is kept, so a further one on the way out cannot hide the kind that
  // started it.
  void Failed(run::FaultKind kind, const std::string&) override {
    if (!heard) heard = kind;
  }
  // Empty as long as no failure was heard. The object outlives the single tests, so a test that
  // checks it must reset it first.
  std::optional<run::FaultKind> heard;
};
// Global because the captureless lambdas in the failure table pass its address to OpenPort.
FaultHeard faultHeard;

// What closing the link puts on the line: flow control off, then RTS dropped. The rate is part of
// the text, so this fits only tests whose port is still at 115200.
const std::vector<std::string> CLOSE_LINK_CALLS = {
    "SetState 115200 8N1 cts=0 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=0", "SetRts 0"};

class PortTest : public ::testing::Test {
 protected:
  // COM1 gives port 1 its device name, so the tests do not depend on the machine's own setting.
  void SetUp() override {
    serial::ResetPortForTests();
    setenv("COM1", "/dev/scripted1", 1);
    platform::CaptureConsoleOutput(&output);
  }
  // The capture ends before the fixture's output string is destroyed, so the console is not left
  // with a dangling pointer.
  void TearDown() override {
    platform::CaptureConsoleOutput(nullptr);
    serial::ResetPortForTests();
    unsetenv("COM1");
  }

  // Opens the port at 115200 and forgets the calls of the opening.
  void OpenScripted() {
    // The driver has to be injected before OpenPort, which would otherwise not reach the scripted
    // line.
    InjectLineDriver(MakeScriptedLineDriver(line));
    serial::OpenPort(1, 115200, {&faultHeard});
    line->calls.clear();
  }

  // Shared with the driver made from it: the test steers the line and reads its calls while the
  // port uses it.
  std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();
  std::string output;
};

// 0, 5 and -1 open the same device as port 1 and raise no error. Each round resets the port and
// takes a fresh line, so the list of calls starts empty.
TEST_F(PortTest, OpenPortConfiguresTheLineAndTreatsOtherNumbersAsCom1) {
  for (const int portNumber : {1, 0, 5, -1}) {
    serial::ResetPortForTests();
    line = std::make_shared<ScriptedLine>();
    InjectLineDriver(MakeScriptedLineDriver(line));
    serial::OpenPort(portNumber, 38400);
    // The whole opening in order. The state is read before it is written, and the requested rate
    // shows up in the SetState text.
    EXPECT_EQ(line->calls, (std::vector<std::string>{
                               "Open /dev/scripted1", "SetQueueSizes 4096 4096", "Purge",
                               "SetTimeouts 2000 0 2000 0 100", "GetState",
                               "SetState 38400 8N1 cts=0 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=0"}))
        << "port " << portNumber;
  }
  EXPECT_EQ(output, "");
}

// Flow control goes through SetState, where cts and rts change together (1 and 2 when on, 0 and 0
// when off). SetRts is a call of its own and reaches the line even while flow control is on.
TEST_F(PortTest, FlowControlAndRtsFollowTheirArguments) {
  OpenScripted();
  serial::SetHardwareFlowControl(true);
  serial::SetRts(false);
  serial::SetRts(true);
  serial::SetHardwareFlowControl(false);
  EXPECT_EQ(line->calls,
            (std::vector<std::string>{
                "SetState 115200 8N1 cts=1 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=2", "SetRts 0",
                "SetRts 1", "SetState 115200 8N1 cts=0 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=0"}));
}

TEST_F(PortTest, SetBaudRateKeepsFlowControlAndEmptiesTheQueues) {
  OpenScripted();
  serial::SetHardwareFlowControl(true);
  line->input = {0x55};
  serial::SetBaudRate(38400);
  // The state is read back and only its rate changes, so cts=1 and rts=2 survive the step from
  // 115200 to 38400. The purge comes last and takes the waiting 0x55 with it.
  EXPECT_EQ(line->calls,
            (std::vector<std::string>{
                "SetState 115200 8N1 cts=1 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=2", "GetState",
                "SetState 38400 8N1 cts=1 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=2", "Purge"}));
  EXPECT_FALSE(serial::InputPending());
}

// Transmit sends the low eight bits of its argument: 0x100 goes out as 0x00 and 0x1FF as 0xFF. In
// the block 0x0D stays a single byte, with no line-end translation.
TEST_F(PortTest, BytesPassUnchangedAndATimeOutIsNoByte) {
  OpenScripted();
  serial::Transmit(0x100);
  serial::Transmit(0x1FF);
  const std::array<std::uint8_t, 3> block{0x00, 0x0D, 0xFF};
  serial::TransmitBlock(block);
  EXPECT_EQ(line->written, (std::vector<std::uint8_t>{0x00, 0xFF, 0x00, 0x0D, 0xFF}));

  // NO_BYTE in the script plays a read that times out. With it at the front nothing is pending,
  // yet ReceiveWait returns it as a plain result and the next read still gets 0xFF.
  line->input = {0x00, serial::NO_BYTE, 0xFF};
  EXPECT_TRUE(serial::InputPending());
  EXPECT_EQ(serial::ReceiveWait(), 0x00);
  EXPECT_FALSE(serial::InputPending());
  EXPECT_EQ(serial::ReceiveWait(), serial::NO_BYTE);
  EXPECT_EQ(serial::ReceiveWait(), 0xFF);
  EXPECT_EQ(output, "");
}

// The third read times out, so ReceiveBlock returns 2 after three ReadByte calls. It neither skips
// the gap to fetch 0x44 nor touches the rest of the buffer, which keeps its 0xEE filling.
TEST_F(PortTest, ReceiveBlockStopsAtTheFirstMissingByte) {
  OpenScripted();
  line->input = {0x11, 0x22, serial::NO_BYTE, 0x44};
  std::array<std::uint8_t, 5> buffer{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(serial::ReceiveBlock(buffer), 2u);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 5>{0x11, 0x22, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(line->CallsStartingWith("ReadByte").size(), 3u);

  // Assigning the input replaces the 0x44 left over from the first part.
  line->input = {0x01, 0x02};
  std::array<std::uint8_t, 2> whole{};
  EXPECT_EQ(serial::ReceiveBlock(whole), 2u);
  EXPECT_EQ(whole, (std::array<std::uint8_t, 2>{0x01, 0x02}));
}

TEST_F(PortTest, BlockGoesByteByByteToANativeLineAndWholeToOneThatTakesBlocks) {
  const std::array<std::uint8_t, 3> block{0x02, 0xFF, 0x00};
  OpenScripted();
  serial::TransmitBlock(block);
  EXPECT_EQ(line->calls,
            (std::vector<std::string>{"WriteByte 02", "WriteByte ff", "WriteByte 00"}));

  // The same port and line now take blocks whole: one WriteBlock call with the length replaces the
  // three WriteByte calls, and the bytes stay the same.
  line->writesBlocksWhole = true;
  line->calls.clear();
  line->written.clear();
  serial::TransmitBlock(block);
  EXPECT_EQ(line->calls, std::vector<std::string>{"WriteBlock 3"});
  EXPECT_EQ(line->written, (std::vector<std::uint8_t>{0x02, 0xFF, 0x00}));

  // A failing block write is not tried again byte by byte. The run closes the link and ends with
  // code 2.
  line->failing = "WriteBlock";
  line->errorCode = 1234;
  line->calls.clear();
  EXPECT_EQ(ExitCodeOf([&] { serial::TransmitBlock(block); }), 2);
  std::vector<std::string> expected{"WriteBlock 3"};
  expected.insert(expected.end(), CLOSE_LINK_CALLS.begin(), CLOSE_LINK_CALLS.end());
  EXPECT_EQ(line->calls, expected);
  EXPECT_EQ(output, "\nTransmitBlock(): Communiction Error: 1234\n");
}

// An empty block is a no-op in both ways of sending and in receiving, which returns 0 without
// waiting for a time-out.
TEST_F(PortTest, EmptyBlocksMakeNoCallToTheLine) {
  OpenScripted();
  serial::TransmitBlock({});
  line->writesBlocksWhole = true;
  serial::TransmitBlock({});
  EXPECT_EQ(serial::ReceiveBlock({}), 0u);
  EXPECT_TRUE(line->calls.empty());
}

TEST_F(PortTest, CtsIsTheModemStatusBit) {
  OpenScripted();
  // 0xEF has every bit set except 0x10, so CtsActive must look at that one bit and not at whether
  // the status is non-zero.
  line->modemStatus = 0xEF;
  EXPECT_FALSE(serial::CtsActive());
  line->modemStatus = serial::MODEM_STATUS_CTS;
  EXPECT_TRUE(serial::CtsActive());
  line->ctsActivationReports = 3;
  serial::RefreshCts();
  EXPECT_EQ(serial::CtsActivationsReported(), 3u);
}

// The exit code passed in comes back unchanged when every closing step succeeds. The calls are
// cleared after flow control is switched on, so only the closing is compared.
TEST_F(PortTest, CloseLinkAndExitDropsFlowControlAndRts) {
  OpenScripted();
  serial::SetHardwareFlowControl(true);
  line->calls.clear();
  EXPECT_EQ(ExitCodeOf([] { serial::CloseLinkAndExit(0); }), 0);
  EXPECT_EQ(line->calls, CLOSE_LINK_CALLS);
  EXPECT_FALSE(line->rts);
  EXPECT_EQ(output, "");
}

// A failure while closing turns the requested code 0 into 2. Its message appears once, so the
// failing step does not start the closing over again.
TEST_F(PortTest, CloseLinkAndExitEndsWithTheMessageOfAFailingStep) {
  OpenScripted();
  line->failing = "SetRts";
  line->errorCode = 5;
  EXPECT_EQ(ExitCodeOf([] { serial::CloseLinkAndExit(0); }), 2);
  EXPECT_EQ(output, "\nSetRtsSignal() Failed: 5 \n");
}

// A byte is waiting, but the failed query is answered with false: no message is printed and the
// run goes on.
TEST_F(PortTest, AFailingStatusQueryMeansNothingWaits) {
  OpenScripted();
  line->input = {0x01};
  line->failing = "InputCount";
  EXPECT_FALSE(serial::InputPending());
  EXPECT_EQ(output, "");
}

// Without a COM3 setting, port 3 falls back to /dev/ttyS2. Nothing was opened, so no closing calls
// follow the failed Open.
TEST_F(PortTest, OpenFailureNamesTheDevice) {
  line->failing = "Open";
  line->errorCode = 16;
  InjectLineDriver(MakeScriptedLineDriver(line));
  EXPECT_EQ(ExitCodeOf([] { serial::OpenPort(3, 115200); }), 2);
  EXPECT_EQ(output, "\nOpen Of /dev/ttyS2 Failed: 16\n");
  EXPECT_EQ(line->calls, (std::vector<std::string>{"Open /dev/ttyS2"}));
}

// One operation, the line call that fails under it and what must follow. In the table the rows
// that close the link are the ones reported as LineFailure; those that end at once are reported as
// Port.
struct FailureCase {
  const char* operation;
  std::function<void()> run;
  const char* failingCall;
  int failAfter;  // calls of that kind that still succeed
  const char* message;
  bool closesLink;  // through CloseLinkAndExit(2), else at once
  run::FaultKind kind;
};

// GoogleTest finds this by the argument's type and prints the operation's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.operation; }

// WithParamInterface adds only the parameter, because PortTest already brings the Test base that
// TestWithParam would add a second time.
class PortFailureTest : public PortTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PortFailureTest, PrintsTheMessageWithTheErrorCodeAndEnds) {
  const FailureCase& failure = GetParam();
  // The name decides how a row runs: one that starts with "OpenPort" opens the port itself, the
  // others get an open port first. A new row for an opening failure has to keep that prefix.
  const bool duringOpen = std::string(failure.operation).starts_with("OpenPort");
  if (!duringOpen) OpenScripted();
  // Set after OpenScripted, so the failure hits the operation under test and not the opening that
  // prepares it.
  line->failing = failure.failingCall;
  line->failAfter = failure.failAfter;
  // One failure only: the closing steps use SetState and SetRts too, and must succeed after, say,
  // the SetState of SetBaudRate has failed.
  line->failTimes = 1;
  line->errorCode = 1234;
  if (duringOpen) InjectLineDriver(MakeScriptedLineDriver(line));
  const std::size_t callsBefore = line->calls.size();
  // Needed because the listener keeps the first kind it hears, which would be that of an earlier
  // row.
  faultHeard.heard.reset();

  EXPECT_EQ(ExitCodeOf(failure.run, nullptr, faultHeard), 2);
  EXPECT_EQ(output, failure.message);
  EXPECT_EQ(faultHeard.heard, failure.kind) << run::FaultKindName(*faultHeard.heard);
  // Ending at once leaves the line as it is; the other way switches flow
  // control off and drops RTS after the failing call.
  std::vector<std::string> after(line->calls.begin() + static_cast<long>(callsBefore),
                                 line->calls.end());
  ASSERT_FALSE(after.empty());
  // Keeps at most the last two calls, which are the closing pair if there is one. A failing SetRts
  // leaves a single call, so the smaller of 2 and the size is taken.
  after.erase(after.begin(), after.end() - std::min<long>(2, static_cast<long>(after.size())));
  if (failure.closesLink) {
    ASSERT_EQ(after.size(), 2u);
    // Only the end of the text is compared: the rate in front is left open, as the SetBaudRate
    // rows ask for 38400 while the others stay at 115200.
    EXPECT_TRUE(after[0].ends_with("cts=0 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=0")) << after[0];
    EXPECT_EQ(after[1], "SetRts 0");
  } else
    EXPECT_NE(after.back(), "SetRts 0");
}

// Global so that the captureless lambdas can use it, and not const because ReceiveBlock writes
// into it. Two bytes are needed: the TransmitBlock row lets the first WriteByte succeed and fails
// the second.
std::array<std::uint8_t, 2> someBytes{1, 2};

// The messages are compared to the character, so the space before the line end in the SetRts row
// counts.
INSTANTIATE_TEST_SUITE_P(
    EveryFailure, PortFailureTest,
    ::testing::Values(
        FailureCase{"OpenPort queues", [] { serial::OpenPort(1, 115200, {&faultHeard}); },
                    "SetQueueSizes", 0, "\nSetupComm() Failed: 1234\n", false,
                    run::FaultKind::Port},
        FailureCase{"OpenPort purge", [] { serial::OpenPort(1, 115200, {&faultHeard}); }, "Purge",
                    0, "\nPurgeComm() Failed: 1234\n", false, run::FaultKind::Port},
        FailureCase{"OpenPort time-outs", [] { serial::OpenPort(1, 115200, {&faultHeard}); },
                    "SetTimeouts", 0, "\nSetCommTimeouts() Failed: 1234\n", false,
                    run::FaultKind::Port},
        FailureCase{"OpenPort reading", [] { serial::OpenPort(1, 115200, {&faultHeard}); },
                    "GetState", 0, "\nGetCommState() Failed: 1234\n", false, run::FaultKind::Port},
        FailureCase{"OpenPort writing", [] { serial::OpenPort(1, 115200, {&faultHeard}); },
                    "SetState", 0, "\nSetCommState() Failed: 1234\n", false, run::FaultKind::Port},
        FailureCase{"SetBaudRate reading", [] { serial::SetBaudRate(38400); }, "GetState", 0,
                    "\nGetCommState() Failed: 1234\n", true, run::FaultKind::LineFailure},
        FailureCase{"SetBaudRate writing", [] { serial::SetBaudRate(38400); }, "SetState", 0,
                    "\nSetCommState() Failed: 1234\n", true, run::FaultKind::LineFailure},
        FailureCase{"SetBaudRate purge", [] { serial::SetBaudRate(38400); }, "Purge", 0,
                    "\nPurgeComm() Failed: 1234\n", true, run::FaultKind::LineFailure},
        FailureCase{"SetHardwareFlowControl", [] { serial::SetHardwareFlowControl(true); },
                    "SetState", 0, "\nEnableAuto_RTS_CTS() Failed: 1234\n", false,
                    run::FaultKind::Port},
        FailureCase{"SetRts", [] { serial::SetRts(true); }, "SetRts", 0,
                    "\nSetRtsSignal() Failed: 1234 \n", false, run::FaultKind::Port},
        FailureCase{"CtsActive", [] { serial::CtsActive(); }, "GetModemStatus", 0,
                    "\nCTSSignalSet() Failed: 1234\n", true, run::FaultKind::LineFailure},
        FailureCase{"RefreshCts", [] { serial::RefreshCts(); }, "RefreshModemStatus", 0,
                    "\nCTSSignalSet() Failed: 1234\n", true, run::FaultKind::LineFailure},
        FailureCase{"Transmit", [] { serial::Transmit(1); }, "WriteByte", 0,
                    "\nTransmit(): Communiction Error: 1234\n", true, run::FaultKind::LineFailure},
        FailureCase{"TransmitBlock", [] { serial::TransmitBlock(someBytes); }, "WriteByte", 1,
                    "\nTransmitBlock(): Communiction Error: 1234\n", true,
                    run::FaultKind::LineFailure},
        FailureCase{"ReceiveWait", [] { serial::ReceiveWait(); }, "ReadByte", 0,
                    "\nReceiveWait(): Communiction Error: 1234\n", true,
                    run::FaultKind::LineFailure},
        FailureCase{"ReceiveBlock", [] { serial::ReceiveBlock(someBytes); }, "ReadByte", 0,
                    "\nReceiveBlock(): Communiction Error: 1234\n", true,
                    run::FaultKind::LineFailure}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // GoogleTest does not accept spaces or hyphens in a test name, so "OpenPort time-outs"
      // becomes "OpenPorttimeouts". Operations must still differ once those characters are gone.
      std::string name;
      for (const char c : std::string(info.param.operation))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

TEST_F(PortTest, AnInterruptEndsTheRunAfterTheLineCallWithTheLineLeftSane) {
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGTERM}) {
    serial::ResetPortForTests();
    line = std::make_shared<ScriptedLine>();
    OpenScripted();
    serial::SetHardwareFlowControl(true);
    line->calls.clear();
    // The signal comes before the read and raise returns normally, so the interrupt is only noted
    // here. The run ends later, inside the port call.
    ASSERT_EQ(raise(signalNumber), 0);
    EXPECT_EQ(ExitCodeOf([] { serial::ReceiveWait(); }), 2);
    // The read still reaches the line once, and only then does the interrupt take effect: flow
    // control is switched off and RTS dropped, as in an ordinary closing.
    std::vector<std::string> expected{"ReadByte"};
    expected.insert(expected.end(), CLOSE_LINK_CALLS.begin(), CLOSE_LINK_CALLS.end());
    EXPECT_EQ(line->calls, expected) << "signal " << signalNumber;
  }
  EXPECT_EQ(output, "");
}

// Runs in a child process, since the second signal ends the process itself instead of going
// through a port call. Exit code 0 would show that both signals had returned.
TEST(InterruptDeathTest, ASecondInterruptEndsTheProcessAtOnceWithExitCode2) {
  EXPECT_EXIT(
      {
        platform::WatchForInterrupt();
        raise(SIGINT);
        raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), "");
}

}  // namespace
