// The connection procedure against the fake board, and its handling of a
// line that learns CTS only from reports.
#include "protocol/connection.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "tests/protocol/fake_board_line.h"
#include "tests/support/connection_table.h"
#include "tests/support/exit_code.h"
#include "tests/support/scripted_line_driver.h"

namespace {

// Each case of ConnectionCases() becomes a test of its own, named after the case by the generator
// below, so a failure points at one row.
class ConnectionTable : public ::testing::TestWithParam<ConnectionCase> {};

// The factory is handed over rather than a finished line, so the board can be built from a
// BoardSetup.
TEST_P(ConnectionTable, AgainstTheFakeBoard) { RunConnectionCase(GetParam(), MakeFakeBoardLine); }

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionTable, ::testing::ValuesIn(ConnectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A line whose far end reports CTS: CTS reads active throughout (the dip
// came and went between two of the server's samples) and the report count
// tells the rest.
class ReportedCtsTest : public ::testing::Test {
 protected:
  // The order matters: the port is reset before the scripted line is injected, and the line is
  // injected before OpenPort, which then talks to it. The calls of the opening are dropped so that
  // the tests see only those of the wait.
  void SetUp() override {
    serial::ResetPortForTests();
    platform::CaptureConsoleOutput(&output);
    InjectLineDriver(MakeScriptedLineDriver(line));
    serial::OpenPort(1, 115200);
    line->calls.clear();
    // CTS reads active from the start, so its level alone cannot tell the wait that the board has
    // answered.
    line->modemStatus = serial::MODEM_STATUS_CTS;
  }
  void TearDown() override {
    platform::CaptureConsoleOutput(nullptr);
    serial::ResetPortForTests();
  }

  std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();
  std::string output;
};

// The wait must not end on the active level: it goes on until the report count rises, which
// happens during the fourth status read. Four reads in all show that the new count is noticed
// right after that read.
TEST_F(ReportedCtsTest, RefreshesAfterThePulseAndAcceptsAReportedActivation) {
  int statusReads = 0;
  line->onCall = [&](const std::string& call) {
    if (call == "GetModemStatus" && ++statusReads == 4) ++line->ctsActivationReports;
  };
  protocol::WaitTargetReady();
  // RTS is raised and dropped first, then flow control is switched on, and only then is the modem
  // status refreshed and read for the first time.
  EXPECT_EQ(
      std::vector<std::string>(line->calls.begin(), line->calls.begin() + 5),
      (std::vector<std::string>{"SetRts 1", "SetRts 0",
                                "SetState 115200 8N1 cts=1 dsr=0 dtr=0 dsrs=0 outx=0 inx=0 rts=2",
                                "RefreshModemStatus", "GetModemStatus"}));
  EXPECT_EQ(statusReads, 4);
  EXPECT_EQ(output, "");
}

// The count is already 1 when the wait begins and never rises, so only a rise during the wait may
// count. The key pressed at the twentieth status read is what ends the run, with exit code 2.
TEST_F(ReportedCtsTest, AnActivationReportedBeforeThePulseDoesNotCount) {
  KeyPressPipe keys;
  line->ctsActivationReports = 1;
  int statusReads = 0;
  line->onCall = [&](const std::string& call) {
    if (call == "GetModemStatus" && ++statusReads == 20) keys.PressKey();
  };
  EXPECT_EQ(ExitCodeOf([] { protocol::WaitTargetReady(); }), 2);
  EXPECT_EQ(statusReads, 20);
  // The key that ended the wait has been taken, so none is left for a later reader.
  EXPECT_FALSE(keys.KeyWaiting());
}

// With a count of 0 the result is zero pairs and no answer, and the line sees neither a write nor
// a read.
TEST(SendSyncPairs, ZeroPairsSendNothing) {
  serial::ResetPortForTests();
  auto line = std::make_shared<ScriptedLine>();
  InjectLineDriver(MakeScriptedLineDriver(line));
  serial::OpenPort(1, 115200);
  line->calls.clear();
  const protocol::SyncPairs pairs = protocol::SendSyncPairs(0, 0x7F, 115200, true);
  EXPECT_EQ(pairs.sent, 0);
  EXPECT_FALSE(pairs.answered);
  EXPECT_TRUE(line->calls.empty());
  // No fixture tears this test down, so it resets the port itself; otherwise the injected line
  // would stay for the next test.
  serial::ResetPortForTests();
}

}  // namespace
