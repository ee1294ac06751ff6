// boardsim serves one client at a time: a loader started while another
// client is served is told at once that the board is busy and ends with exit
// code 2, instead of waiting unanswered until it gives up on RFC 2217.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"
#include "tests/support/loopback_socket.h"

namespace {

// A client that boardsim is serving: connected, and greeted by the server.
class ServedClient {
 public:
  explicit ServedClient(int port) : fd(ConnectToLoopback(static_cast<std::uint16_t>(port))) {
    if (fd < 0) {
      ADD_FAILURE() << "connect: " << std::strerror(errno);
      return;
    }
    pollfd entry{fd, POLLIN, 0};
    greeted = ::poll(&entry, 1, 5000) == 1;
  }
  ~ServedClient() {
    if (fd >= 0) ::close(fd);
  }
  ServedClient(const ServedClient&) = delete;
  ServedClient& operator=(const ServedClient&) = delete;

  bool greeted = false;

 private:
  int fd;
};

TEST(BusyBoard, SecondClientIsToldAtOnceThatTheBoardIsBusy) {
  BoardsimProcess board;
  LoaderRun run(board, PRAXWEN_PATH);
  run.WriteProgram("DEMO", LaneTexts({{0x1000, {0x44332211}}}, 0x1000));
  {
    const ServedClient first(board.Port());
    ASSERT_TRUE(first.greeted);
    const ProgramResult result = run.Run({"DEMO"});

    // Told by boardsim's own words, not given up after the 5 s a loader
    // waits for a server to offer RFC 2217 (that says it does not offer it).
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.standardOutput.find(
                  "\nRFC 2217 server 127.0.0.1:" + std::to_string(board.Port()) +
                  " closed the connection: \"boardsim: board busy: serving another connection\"\n"
                  "\nOpen Of " +
                  board.Url() + " Failed: "),
              std::string::npos)
        << result.standardOutput;
  }
  // Only the connection served has a report.
  EXPECT_EQ(board.StopAndReadReports().size(), 1u);
}

}  // namespace
