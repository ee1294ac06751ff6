// The POSIX line driver against a pseudo-terminal pair: the port layer opens
// the pty's terminal end by name (through COM1), the test plays the board
// on the other end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/process_exit.h"
#include "serial/device.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "tests/support/exit_code.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

long MillisecondsSince(steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// The test holds both ends of the pty. It plays the board on `board`, while the port layer opens
// the terminal end a second time by its name. `terminal` stays open and unused until TearDown,
// because on Linux the board end reports a hang-up once the last descriptor of the terminal end is
// closed.
class PosixLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial::ResetPortForTests();
    char name[256] = {};
    // openpty writes the path of the terminal end into `name`. A failure here is fatal to SetUp,
    // so googletest skips the test body but still runs TearDown.
    ASSERT_EQ(openpty(&board, &terminal, name, nullptr, nullptr), 0) << std::strerror(errno);
    deviceName = name;
    setenv("COM1", deviceName.c_str(), 1);
    platform::CaptureConsoleOutput(&output);
  }
  void TearDown() override {
    // The capture holds a pointer to `output`, so it ends before the fixture and its string are
    // destroyed.
    platform::CaptureConsoleOutput(nullptr);
    serial::ResetPortForTests();
    unsetenv("COM1");
    // The hang-up test closes the board end itself and sets it to -1. Closing the old number again
    // could hit a descriptor that has since been reused.
    if (board >= 0) close(board);
    close(terminal);
  }

  // The bytes the board end receives, waiting up to 2 s for all of them.
  std::vector<std::uint8_t> BoardReceives(std::size_t count) {
    std::vector<std::uint8_t> received;
    const auto deadline = steady_clock::now() + milliseconds(2000);
    // Each poll waits at most 50 ms, so the deadline is looked at even when nothing comes. On a
    // shortfall the bytes so far are returned and the caller's comparison fails, rather than the
    // test hanging.
    while (received.size() < count && steady_clock::now() < deadline) {
      pollfd ready{board, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      std::uint8_t chunk[256];
      // The read is capped at what is still wanted: with 200 of 256 bytes in, it takes at most 56.
      // Anything beyond `count` stays in the pty for the next call.
      const ssize_t got = read(board, chunk, std::min(sizeof chunk, count - received.size()));
      if (got > 0) received.insert(received.end(), chunk, chunk + got);
    }
    return received;
  }

  // The fatal assertion leaves just this helper, not the test that called it, so a short write is
  // reported while the test goes on.
  void BoardSends(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(board, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The line settings as the board end reads them back.
  termios LineSettings() const {
    // On Linux both ends of a pty share one set of terminal settings, so asking the board end
    // shows what the driver set on the other end.
    termios settings{};
    EXPECT_EQ(tcgetattr(board, &settings), 0);
    return settings;
  }

  int board = -1;
  int terminal = -1;
  std::string deviceName;
  std::string output;
};

// The full range includes the values a terminal in its default mode would act on, such as 0x03
// (interrupt), 0x0D (carriage return) and 0x11 and 0x13 (flow control).
std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> values(256);
  for (int value = 0; value < 256; ++value) values[value] = static_cast<std::uint8_t>(value);
  return values;
}

TEST_F(PosixLineTest, EveryByteValuePassesUnchangedBothWays) {
  serial::OpenPort(1, 115200);
  const std::vector<std::uint8_t> values = AllByteValues();
  for (const std::uint8_t value : values) serial::Transmit(value);
  EXPECT_EQ(BoardReceives(256), values);

  // The reversed order tells the block's bytes from leftovers of the first round: it begins with
  // 0xFF, not 0x00.
  const std::vector<std::uint8_t> reversed(values.rbegin(), values.rend());
  serial::TransmitBlock(reversed);
  EXPECT_EQ(BoardReceives(256), reversed);

  BoardSends(values);
  std::vector<std::uint8_t> received;
  for (int index = 0; index < 256; ++index) {
    const int byte = serial::ReceiveWait();
    // NO_BYTE has to lie outside 0 to 255. If it equalled a byte value, the assertion would fail
    // at that index.
    ASSERT_NE(byte, serial::NO_BYTE) << "at " << index;
    received.push_back(static_cast<std::uint8_t>(byte));
  }
  EXPECT_EQ(received, values);
  EXPECT_EQ(output, "");
}

TEST_F(PosixLineTest, OpenPortSetsRaw8N1AtTheRateWithoutFlowControl) {
  serial::OpenPort(1, 38400);
  const termios settings = LineSettings();
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B38400));
  EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B38400));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // Each of these flags would alter or swallow data: ICRNL turns 0x0D into 0x0A, ISTRIP clears the
  // top bit, and IXON takes 0x11 and 0x13 out of the stream.
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  // ICANON would hold bytes back until a line ends, ECHO would send them back to the board, and
  // ISIG would turn 0x03 into a signal.
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(PosixLineTest, SetBaudRateChangesTheRateKeepsFlowControlAndDropsWaitingInput) {
  serial::OpenPort(1, 115200);
  serial::SetHardwareFlowControl(true);
  BoardSends({0x7F, 0x7F});
  const auto deadline = steady_clock::now() + milliseconds(1000);
  // The bytes must have reached the port before the rate changes. Otherwise the queue would be
  // empty anyway and the later check would prove nothing about dropping input.
  while (!serial::InputPending() && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(serial::InputPending());

  serial::SetBaudRate(38400);
  EXPECT_FALSE(serial::InputPending());
  const termios settings = LineSettings();
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B38400));
  EXPECT_NE(settings.c_cflag & CRTSCTS, 0u);

  serial::SetHardwareFlowControl(false);
  EXPECT_EQ(LineSettings().c_cflag & CRTSCTS, 0u);
  BoardSends({0x0F});
  // Had either 0x7F survived the rate change, it would come out here ahead of 0x0F.
  EXPECT_EQ(serial::ReceiveWait(), 0x0F);
}

TEST_F(PosixLineTest, AReadWithNoByteReturnsNoByteAfterTheTimeOut) {
  serial::OpenPort(1, 115200);
  const auto start = steady_clock::now();
  EXPECT_EQ(serial::ReceiveWait(), serial::NO_BYTE);
  EXPECT_GE(MillisecondsSince(start), 1950);
  EXPECT_LT(MillisecondsSince(start), 2 * long{serial::READ_TIMEOUT_MS});  // one time-out, not two
  EXPECT_EQ(output, "");
}

// The read waits in the system for its first byte: one that comes during
// the wait is handed out as it arrives, not when the time-out ends.
TEST_F(PosixLineTest, AByteThatArrivesDuringTheWaitIsReadAtOnce) {
  serial::OpenPort(1, 115200);
  std::thread sender([this] {
    std::this_thread::sleep_for(milliseconds(150));
    BoardSends({0xA5});
  });
  const auto start = steady_clock::now();
  const int byte = serial::ReceiveWait();
  const long waited = MillisecondsSince(start);
  sender.join();
  EXPECT_EQ(byte, 0xA5);
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, long{serial::READ_TIMEOUT_MS});  // before the time-out would have ended it
}

// A line whose other end goes away while a read waits fails the read at
// once with EIO, as the system reports a hang-up, instead of timing out.
TEST_F(PosixLineTest, AHangUpDuringAWaitingReadEndsTheRunWithTheReceiveFailure) {
  serial::OpenPort(1, 115200);
  std::thread hangUp([this] {
    std::this_thread::sleep_for(milliseconds(100));
    close(board);
    board = -1;
  });
  const auto start = steady_clock::now();
  const std::optional<int> exitCode = ExitCodeOf([] { serial::ReceiveWait(); });
  hangUp.join();
  EXPECT_EQ(exitCode, 2);
  EXPECT_LT(MillisecondsSince(start), long{serial::READ_TIMEOUT_MS});  // not after the time-out
  EXPECT_TRUE(output.starts_with("\nReceiveWait(): Communiction Error: " + std::to_string(EIO)))
      << output;
}

TEST_F(PosixLineTest, ReceiveBlockGivesUpAfterOneTimeOut) {
  serial::OpenPort(1, 115200);
  BoardSends({0x12, 0x34});
  std::array<std::uint8_t, 6> buffer{};
  const auto start = steady_clock::now();
  EXPECT_EQ(serial::ReceiveBlock(buffer), 2u);
  EXPECT_LT(MillisecondsSince(start), 2 * long{serial::READ_TIMEOUT_MS});  // one time-out, not two
  EXPECT_EQ(buffer[0], 0x12);
  EXPECT_EQ(buffer[1], 0x34);
}

// A pseudo-terminal has no modem lines: the system's reason comes on a line
// of its own before each call's message.
TEST_F(PosixLineTest, ModemLineCallsOnADeviceWithoutModemLinesEndWithTheSystemsReason) {
  serial::OpenPort(1, 115200);
  // A failing SetRts ends the run at once without trying to close the link, so the output holds
  // one reason and one message.
  EXPECT_EQ(ExitCodeOf([] { serial::SetRts(true); }), 2);
  const std::string error = std::to_string(ENOTTY);
  const std::string reason = std::strerror(ENOTTY);
  EXPECT_EQ(output, "\n" + deviceName + ": cannot raise RTS: " + reason +
                        "\n\nSetRtsSignal() Failed: " + error + " \n");

  // The capture appends, so the first call's text has to go before the second is compared.
  output.clear();
  EXPECT_EQ(ExitCodeOf([] { serial::CtsActive(); }), 2);
  // The way out through CloseLinkAndExit meets the same lack when it drops RTS.
  EXPECT_EQ(output, "\n" + deviceName + ": cannot read CTS: " + reason +
                        "\n\nCTSSignalSet() Failed: " + error + "\n\n" + deviceName +
                        ": cannot drop RTS: " + reason + "\n\nSetRtsSignal() Failed: " + error +
                        " \n");
}

TEST_F(PosixLineTest, ASecondOpenOfTheSameDeviceFailsWithTheSystemsReason) {
  serial::OpenPort(1, 115200);
  // A driver made directly returns false from Open, where OpenPort would end the run, so its error
  // and reason can be examined.
  const auto second = serial::MakeNativeLineDriver();
  EXPECT_FALSE(second->Open(deviceName));
  EXPECT_NE(second->LastError(), 0);
  EXPECT_EQ(second->TakeFailureReason(), deviceName + ": " + std::strerror(second->LastError()));
  EXPECT_EQ(second->TakeFailureReason(), "");  // handed out once
}

// The system's reason on a line of its own, then the port's message.
TEST_F(PosixLineTest, AMissingDeviceFailsToOpenWithTheSystemsReasonAndErrno) {
  setenv("COM2", "/dev/no-such-serial-device", 1);
  EXPECT_EQ(ExitCodeOf([] { serial::OpenPort(2, 115200); }), 2);
  // TearDown removes COM1 alone, so COM2 is removed here to keep it from later tests.
  unsetenv("COM2");
  EXPECT_EQ(output,
            "\n/dev/no-such-serial-device: No such file or directory\n"
            "\nOpen Of /dev/no-such-serial-device Failed: " +
                std::to_string(ENOENT) + "\n");
}

TEST_F(PosixLineTest, SigintEndsAWaitingReadAtOnce) {
  serial::OpenPort(1, 115200);
  const pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    std::this_thread::sleep_for(milliseconds(100));
    pthread_kill(reader, SIGINT);
  });
  const auto start = steady_clock::now();
  const std::optional<int> exitCode = ExitCodeOf([] { serial::ReceiveWait(); });
  interrupter.join();
  EXPECT_EQ(exitCode, 2);
  EXPECT_LT(MillisecondsSince(start), long{serial::READ_TIMEOUT_MS});  // not after the time-out
}

}  // namespace
