// The Win32 comm driver under wine, through the port layer (comm_probe.exe):
// wine opens COMn as the device its prefix's dosdevices folder links comn
// to, here the terminal end of a pseudo-terminal, and the test plays the
// far end on the master side. A pty carries bytes and honours time-outs and
// purges; it has no modem lines, so the calls for RTS and CTS fail, and
// they must end the run with their own message and the error code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal whose terminal end is COMn of the wine prefix, for as
// long as the object lives; the master end is the far end of the line.
class PtyComPort {
 public:
  PtyComPort() {
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    termios raw{};
    if (tcgetattr(terminal, &raw) != 0) throw std::runtime_error("tcgetattr");
    cfmakeraw(&raw);
    if (tcsetattr(terminal, TCSANOW, &raw) != 0) throw std::runtime_error("tcsetattr");
    const std::string device = ttyname(terminal);
    // Ports above 20 are free in a fresh prefix; parallel tests take the
    // next one that is not linked yet.
    for (int number = 20; number < 256 && name.empty(); ++number) {
      const fs::path entry = WinePrefix() / "dosdevices" / ("com" + std::to_string(number));
      if (symlink(device.c_str(), entry.c_str()) == 0) {
        link = entry;
        name = "COM" + std::to_string(number);
      } else if (errno != EEXIST) {
        throw std::runtime_error("symlink " + entry.string() + ": " + std::strerror(errno));
      }
    }
    if (name.empty()) throw std::runtime_error("no free COM port in the wine prefix");
  }
  ~PtyComPort() {
    if (!link.empty()) unlink(link.c_str());
    close(master);
    close(terminal);
  }
  PtyComPort(const PtyComPort&) = delete;
  PtyComPort& operator=(const PtyComPort&) = delete;

  const std::string& Name() const { return name; }

  // Up to count bytes that the Windows side sent, waiting at most limit.
  Bytes Read(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    Bytes got;
    const auto deadline = Clock::now() + limit;
    while (got.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd entry{master, POLLIN, 0};
      if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) break;
      std::uint8_t chunk[512];
      const ssize_t n = read(master, chunk, std::min(sizeof chunk, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  void Write(const Bytes& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master = -1;
  int terminal = -1;
  fs::path link;
  std::string name;
};

class CommDriverUnderWine : public ::testing::Test {
 protected:
  // Runs comm_probe.exe's step on the pty's COM port (as COM1).
  ProgramResult RunProbe(const std::string& step) const {
    return RunProgram({.program = fs::path(std::getenv("LOADERS_WINE_BUILD")) / "comm_probe.exe",
                       .arguments = {step},
                       .environment = {{"COM1", port.Name()}},
                       .timeLimit = std::chrono::seconds(20)});
  }

  PtyComPort port;
};

Bytes EveryByteValue() {
  Bytes bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

TEST_F(CommDriverUnderWine, EveryByteValuePassesBothWays) {
  Bytes arrived;
  std::thread farEnd([&] {
    arrived = port.Read(256);
    const Bytes sent = EveryByteValue();
    port.Write(Bytes(sent.rbegin(), sent.rend()));
  });
  const ProgramResult probe = RunProbe("bytes");
  farEnd.join();

  EXPECT_EQ(arrived, EveryByteValue());
  std::string expected = "received 256:";
  for (int value = 255; value >= 0; --value) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", value);
    expected += hex;
  }
  EXPECT_EQ(probe.standardOutput, expected + "\n");
  EXPECT_EQ(probe.exitCode, 0) << probe.standardError;
}

TEST_F(CommDriverUnderWine, ReadFromASilentLineEndsAfterTwoSecondsWithNoByte) {
  const ProgramResult probe = RunProbe("timeout");
  std::smatch found;
  ASSERT_TRUE(
      std::regex_match(probe.standardOutput, found, std::regex("result -1 after ([0-9]+) ms\n")))
      << probe.standardOutput << probe.standardError;
  const int elapsed = std::stoi(found[1]);
  EXPECT_GE(elapsed, 1950);
  EXPECT_LT(elapsed, 2 * 2000);  // one time-out, not two
  EXPECT_EQ(probe.exitCode, 0);
}

TEST_F(CommDriverUnderWine, ChangeOfRateDropsWhatArrivedBefore) {
  Bytes marks;
  std::thread farEnd([&] {
    marks = port.Read(1);
    port.Write({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const Bytes after = port.Read(1);
    marks.insert(marks.end(), after.begin(), after.end());
    port.Write({0x42});
  });
  const ProgramResult probe = RunProbe("purge");
  farEnd.join();

  EXPECT_EQ(marks, (Bytes{0x55, 0xAA}));
  EXPECT_EQ(probe.standardOutput, "pending before 1, after 0, next 42\n") << probe.standardError;
  EXPECT_EQ(probe.exitCode, 0);
}

// Wine answers the modem-line calls on a pty with ERROR_NOT_SUPPORTED (50),
// each with the system's text for it on a line before the call's message. A
// failing CTS read ends through CloseLinkAndExit, whose RTS drop fails the
// same way and says so; a failing RTS change ends at once.
TEST_F(CommDriverUnderWine, ModemLineCallsAPtyCannotAnswerEndWithTheSystemsReason) {
  const std::string name = port.Name();
  const std::string rtsDropped =
      "\n" + name + ": cannot drop RTS: [^\n]+\n\nSetRtsSignal\\(\\) Failed: 50 \n";
  const struct {
    const char* step;
    std::string console;  // a pattern
  } cases[] = {
      {"rts", "\n" + name + ": cannot raise RTS: [^\n]+\n\nSetRtsSignal\\(\\) Failed: 50 \n"},
      {"cts",
       "\n" + name + ": cannot read CTS: [^\n]+\n\nCTSSignalSet\\(\\) Failed: 50\n" + rtsDropped},
  };
  for (const auto& c : cases) {
    const ProgramResult probe = RunProbe(c.step);
    EXPECT_TRUE(std::regex_match(probe.standardOutput, std::regex(c.console)))
        << c.step << ": " << probe.standardOutput;
    EXPECT_EQ(probe.exitCode, 2) << c.step;
  }
}

TEST_F(CommDriverUnderWine, SecondOpenOfAPortInUseIsRefused) {
  ProgramResult holder;
  std::thread first([&] { holder = RunProbe("hold"); });
  // The holder says when it has the port, and keeps it until it is answered.
  const Bytes held = port.Read(1, std::chrono::seconds(15));
  const ProgramResult second = held.empty() ? ProgramResult{} : RunProbe("open");
  port.Write({'!'});
  first.join();
  ASSERT_EQ(held, Bytes{'H'});
  ASSERT_EQ(holder.standardOutput, "held\n");
  if (second.standardOutput == "opened\n") {
    GTEST_SKIP() << "wine opened " << port.Name()
                 << " a second time while another process held it: it does not enforce share "
                    "mode 0 on devices (Windows refuses with \"Open Of ... Failed: 5\")";
  }
  // The system's text for error 5 (its wording is wine's or Windows') on a
  // line before the port's message.
  EXPECT_TRUE(std::regex_match(
      second.standardOutput,
      std::regex("\n" + port.Name() + ": [^\n]+\n\nOpen Of " + port.Name() + " Failed: 5\n")))
      << second.standardOutput;
  EXPECT_EQ(second.exitCode, 2);
}

}  // namespace
