// The port operations and the connection procedure over RFC 2217, as a run
// uses them when COMn names a serial device server: pySerial's PortManager
// in front of a fake board that raises CTS after the RTS pulse and echoes
// every byte (at its own rate only, where one is given).

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process_exit.h"
#include "protocol/connection.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "tests/serial/rfc2217/portmanager_server.h"
#include "tests/support/exit_code.h"

namespace {

constexpr std::uint8_t SYNC_BYTE = 0x7F;

class PortOverRfc2217Test : public testing::Test {
 protected:
  void SetUp() override {
    serial::ResetPortForTests();
    platform::CaptureConsoleOutput(&console);
  }
  void TearDown() override {
    platform::CaptureConsoleOutput(nullptr);
    serial::ResetPortForTests();
    unsetenv("COM3");
  }

  // Ends the run as the loading run does; the line is closed afterwards.
  static int CloseLinkAndExitCode(int code) {
    try {
      serial::CloseLinkAndExit(code);
    } catch (const platform::ProcessExit& exit) {
      serial::ResetPortForTests();
      return exit.code;
    }
    return -1;
  }

  std::string console;
};

struct ConnectCase {
  const char* name;
  const char* boardRate;
  int storedRate;
  int attempts;
  int rateFound;
  bool rateMissed;
};

class ConnectOverRfc2217Test : public PortOverRfc2217Test,
                               public testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectOverRfc2217Test, ConnectsDownloadsAndLeavesTheLineSane) {
  const ConnectCase& c = GetParam();
  PortManagerServer server({"--board-ready-after-pulse", "30", "--board-rate", c.boardRate});
  setenv("COM3", server.Device().c_str(), 1);

  serial::OpenPort(3, c.storedRate);
  const protocol::Connection connection = protocol::ConnectTarget(SYNC_BYTE, c.storedRate, false);
  EXPECT_EQ(connection.attempts, c.attempts);
  EXPECT_EQ(connection.baudRate, c.rateFound);
  EXPECT_EQ(connection.rateMissed, c.rateMissed);
  // The second echo of the pair that answered, then a block both ways.
  EXPECT_EQ(serial::ReceiveWait(), SYNC_BYTE);
  const std::vector<std::uint8_t> block = {0x00, 0xFF, 0x0D, 0x00, 0xFF, 0xFF, 0x0D, 0x0A};
  serial::TransmitBlock(block);
  std::vector<std::uint8_t> echo(block.size());
  EXPECT_EQ(serial::ReceiveBlock(echo), block.size());
  EXPECT_EQ(echo, block);
  EXPECT_FALSE(serial::InputPending());
  EXPECT_EQ(CloseLinkAndExitCode(0), 0);
  EXPECT_EQ(console, "");

  // Wake pulse with flow control off, then the handshake; at the end flow
  // control off and RTS dropped.
  std::vector<std::string> changes = LineChanges(server.Finish());
  ASSERT_GE(changes.size(), 14u);
  const std::vector<std::string> start(changes.begin() + 10, changes.begin() + 14);
  EXPECT_EQ(start, (std::vector<std::string>{"rts 1", "rts 0", "rtscts 1", "rts 1"}));
  const std::vector<std::string> end(changes.end() - 4, changes.end());
  EXPECT_EQ(end, (std::vector<std::string>{"xonxoff 0", "rtscts 0", "rts 0", "rts 0"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rfc2217, ConnectOverRfc2217Test,
    testing::Values(ConnectCase{"BoardAtTheStoredRate", "115200", 115200, 1, 115200, false},
                    ConnectCase{"BoardAtTheOtherRate", "38400", 115200, 3, 38400, true}),
    [](const testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

TEST_F(PortOverRfc2217Test, CtrlCEndsAWaitingReadAtOnceAndClosesTheLink) {
  PortManagerServer server({"--no-echo"});
  setenv("COM3", server.Device().c_str(), 1);
  serial::OpenPort(3, 115200);
  serial::SetHardwareFlowControl(true);
  const pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    platform::SleepMilliseconds(100);
    pthread_kill(reader, SIGINT);
  });
  const unsigned long start = platform::MillisecondsSinceStart();
  const std::optional<int> exitCode = ExitCodeOf([] { serial::ReceiveWait(); });
  const unsigned long elapsed = platform::MillisecondsSinceStart() - start;
  interrupter.join();
  serial::ResetPortForTests();
  EXPECT_EQ(exitCode, 2);
  EXPECT_LT(elapsed, serial::READ_TIMEOUT_MS);  // not after the time-out
  const std::vector<std::string> changes = LineChanges(server.Finish());
  ASSERT_GE(changes.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(changes.end() - 4, changes.end()),
            (std::vector<std::string>{"xonxoff 0", "rtscts 0", "rts 0", "rts 0"}));
}

TEST_F(PortOverRfc2217Test, ServerWithoutRfc2217EndsTheOpenWithBothMessages) {
  PortManagerServer server({"--refuse-com-port"});
  setenv("COM3", server.Device().c_str(), 1);
  try {
    serial::OpenPort(3, 115200);
    ADD_FAILURE() << "OpenPort returned";
  } catch (const platform::ProcessExit& exit) {
    EXPECT_EQ(exit.code, 2);
  }
  const std::string address = server.Device().substr(10);
  EXPECT_EQ(console, "\nRFC 2217 server " + address +
                         " does not offer RFC 2217 (it refused the COM-PORT option)\n"
                         "\nOpen Of " +
                         server.Device() + " Failed: " + std::to_string(EPROTONOSUPPORT) + "\n");
}

// The driver's warning shows where it arose: the open goes on and the run
// ends as always.
TEST_F(PortOverRfc2217Test, AWarningOfTheServerShowsOnItsOwnLineAndTheRunGoesOn) {
  PortManagerServer server({"--ignore", "0c"});
  setenv("COM3", server.Device().c_str(), 1);
  serial::OpenPort(3, 115200);
  serial::Transmit(0x42);
  EXPECT_EQ(serial::ReceiveWait(), 0x42);
  EXPECT_EQ(CloseLinkAndExitCode(0), 0);
  EXPECT_EQ(console, "\nWarning: RFC 2217 server " + server.Device().substr(10) +
                         " does not confirm purges\n");
}

// The board's last bytes still count after the server has gone; the reason
// shows as soon as the port learns of it, and the next write fails with the
// port's own messages.
TEST_F(PortOverRfc2217Test, ALostConnectionShowsAtOnceWhileTheLastBytesStillCome) {
  PortManagerServer server;
  setenv("COM3", server.Device().c_str(), 1);
  serial::OpenPort(3, 115200);
  server.Command("send 41");
  server.Command("close");
  const unsigned long deadline = platform::MillisecondsSinceStart() + 2000;
  while (!serial::InputPending() && platform::MillisecondsSinceStart() < deadline)
    platform::SleepMilliseconds(5);
  platform::SleepMilliseconds(100);
  const std::string closed =
      "\nRFC 2217 server " + server.Device().substr(10) + " closed the connection\n";
  ASSERT_TRUE(serial::InputPending());
  EXPECT_EQ(console, closed);
  EXPECT_EQ(serial::ReceiveWait(), 0x41);
  EXPECT_EQ(ExitCodeOf([] { serial::Transmit(0x42); }), 2);
  const std::string error = std::to_string(ECONNRESET);
  EXPECT_EQ(console, closed + "\nTransmit(): Communiction Error: " + error +
                         "\n\nEnableAuto_RTS_CTS() Failed: " + error + "\n");
}

}  // namespace
