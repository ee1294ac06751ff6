// boardsim --pty as a process, driven as a loader's port would drive it:
// the far end opened through the link with termios, the modem lines asked
// on the side channel beside it (sim/server/modem_channel_protocol.h).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sim/server/modem_channel_protocol.h"
#include "tests/support/boardsim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The host's side: the far end in raw mode, and the side channel.
class PtyHost {
 public:
  explicit PtyHost(const std::string& link) {
    line = open(link.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(line, 0) << std::strerror(errno);
    termios raw{};
    EXPECT_EQ(tcgetattr(line, &raw), 0);
    cfmakeraw(&raw);
    EXPECT_EQ(tcsetattr(line, TCSANOW, &raw), 0);
    SetRate(B115200);

    channel = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = link + sim::MODEM_CHANNEL_SUFFIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(channel, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
  }
  ~PtyHost() {
    (void)close(channel);
    (void)close(line);
  }

  void SetRate(speed_t rate) {
    termios settings{};
    EXPECT_EQ(tcgetattr(line, &settings), 0);
    cfsetispeed(&settings, rate);
    cfsetospeed(&settings, rate);
    EXPECT_EQ(tcsetattr(line, TCSANOW, &settings), 0);
  }

  // The lines' levels after the request.
  std::uint8_t Ask(std::uint8_t kind, std::uint8_t lines) {
    const std::uint8_t request[2] = {kind, lines};
    EXPECT_EQ(send(channel, request, 2, MSG_NOSIGNAL), 2);
    std::uint8_t answer = 0xFF;
    EXPECT_EQ(recv(channel, &answer, 1, 0), 1);
    return answer;
  }

  // The wake-up: an RTS pulse, then CTS within 2 s.
  bool Wake() {
    Ask(sim::MODEM_REQUEST_SET, sim::MODEM_LINE_DTR | sim::MODEM_LINE_RTS);
    Ask(sim::MODEM_REQUEST_DROP, sim::MODEM_LINE_RTS);
    Ask(sim::MODEM_REQUEST_RAISE, sim::MODEM_LINE_RTS);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      if ((Ask(sim::MODEM_REQUEST_GET, 0) & sim::MODEM_LINE_CTS) != 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void Send(const Bytes& bytes) {
    EXPECT_EQ(write(line, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Up to count bytes, each within 500 ms.
  Bytes Read(std::size_t count) {
    Bytes got;
    while (got.size() < count) {
      pollfd wait{line, POLLIN, 0};
      if (poll(&wait, 1, 500) != 1) break;
      std::uint8_t byte = 0;
      if (read(line, &byte, 1) != 1) break;
      got.push_back(byte);
    }
    return got;
  }

 private:
  int line = -1;
  int channel = -1;
};

TEST(BoardsimPty, ModemLinesAndTheRateTheHostSetsReachTheBoard) {
  BoardsimProcess board(BoardsimProcess::OnPseudoTerminal{}, {"--rate", "38400"});
  {
    PtyHost host(board.Url());
    EXPECT_EQ(host.Ask(sim::MODEM_REQUEST_GET, 0), 0);
    ASSERT_TRUE(host.Wake());
    EXPECT_EQ(host.Ask(sim::MODEM_REQUEST_GET, 0),
              sim::MODEM_LINE_RTS | sim::MODEM_LINE_DTR | sim::MODEM_LINE_CTS);
    // At the host's 115200 the board hears garbage and stays silent; at its
    // own 38400 it echoes the sync pair.
    host.Send({0x7F, 0x7F});
    EXPECT_EQ(host.Read(2), Bytes{});
    host.SetRate(B38400);
    host.Send({0x7F, 0x7F});
    EXPECT_EQ(host.Read(2), (Bytes{0x7F, 0x7F}));
  }
  const nlohmann::json reports = board.WaitForReports(1);
  ASSERT_EQ(reports.size(), 1u) << board.Output();
  const nlohmann::json& report = reports[0];
  EXPECT_EQ(report["wakePulses"], 1);
  EXPECT_EQ(report["garbledFromHost"], 2);
  EXPECT_EQ(report["syncPairsAnswered"], 1);
  EXPECT_EQ(report["finalHostRate"], 38400);
  EXPECT_EQ(report["finalRts"], true);
  EXPECT_EQ(report["finalHandshake"], false);
}

// A loader without the modem lines opens and closes the far end: each such
// connection is reported, the next one gets a pseudo-terminal of its own,
// and at the end boardsim takes away the link and the socket it made.
TEST(BoardsimPty, EveryConnectionGetsAFreshLineAndTheEndRemovesTheLink) {
  BoardsimProcess board(BoardsimProcess::OnPseudoTerminal{});
  const std::filesystem::path link = board.Url();
  for (std::size_t connection = 1; connection <= 2; ++connection) {
    const int line = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0) << std::strerror(errno);
    ASSERT_EQ(write(line, "\x0f", 1), 1);
    (void)close(line);
    ASSERT_EQ(board.WaitForReports(connection).size(), connection) << board.Output();
  }
  EXPECT_EQ(board.Stop(), 0);
  EXPECT_EQ(board.Output(), link.string() + "\n");
  const nlohmann::json reports = board.Reports();
  EXPECT_EQ(reports[1]["connection"], 2);
  EXPECT_EQ(reports[1]["bytesFromHost"], 1);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_FALSE(std::filesystem::exists(link.string() + sim::MODEM_CHANNEL_SUFFIX));
}

// A file of the link's name is the user's: boardsim refuses to serve
// rather than replace it.
TEST(BoardsimPty, RefusesToReplaceAFileWithItsLink) {
  ScratchDirectory scratch;
  const std::filesystem::path kept = scratch.WriteFile("board", "notes");
  const ProgramResult run =
      RunProgram({.program = BoardsimPath(), .arguments = {"--pty", kept.string(), "--once"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardError.find("cannot link " + kept.string() + " to /dev/pts/"),
            std::string::npos)
      << run.standardError;
  EXPECT_NE(run.standardError.find(": it is there and no symbolic link\n"), std::string::npos)
      << run.standardError;
  EXPECT_EQ(scratch.ReadFile("board"), "notes");
  EXPECT_FALSE(std::filesystem::exists(kept.string() + sim::MODEM_CHANNEL_SUFFIX));
}

}  // namespace
