// The floors beside the loaders' byte-by-byte round trip, for bench/run:
//
//   round_trip ping-pong COUNT
//     a bare one-byte TCP ping-pong over loopback between this process and
//     a child it forks, which echoes every byte: the transport's floor;
//   round_trip boardsim PORT COUNT
//     a byte sent to boardsim on 127.0.0.1:PORT over RFC 2217 and its echo
//     awaited, COUNT times: the simulator's floor. boardsim must run unpaced
//     with --cts-active-at-start; the bytes are the RAM loader's sync byte at
//     the board's rate, which a board that has not started a download echoes
//     every time.
//
// Both wait for each answer as the loaders do: a write that does not block,
// then one recv() bounded by SO_RCVTIMEO. Prints the microseconds per round
// trip, the mean over COUNT after a warm-up, on one line; exit code 1 with a
// message on a failure.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int WARM_UP = 200;
constexpr int WAIT_SECONDS = 2;  // a round trip that takes longer fails the run
constexpr std::uint8_t SYNC_BYTE_RAM = 0x0F;
constexpr std::uint8_t BOARD_RATE_CODE[] = {0x00, 0x01, 0xC2, 0x00};  // 115200, big-endian
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, COM_PORT = 44, SET_BAUDRATE = 1;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A connected socket as the loaders' line leaves it: no Nagle, reads bounded.
void PrepareConnected(int fd) {
  const int on = 1;
  const timeval limit{.tv_sec = WAIT_SECONDS, .tv_usec = 0};
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) Fail("TCP_NODELAY");
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) Fail("SO_RCVTIMEO");
}

int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Fail("socket");
  const sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    Fail("connect to 127.0.0.1:" + std::to_string(port));
  PrepareConnected(fd);
  return fd;
}

void SendAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) Fail("send");
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
}

// Reads until the byte wanted comes; what comes before it (the server's
// telnet negotiation and answers) is passed over.
void AwaitByte(int fd, std::uint8_t wanted) {
  std::uint8_t chunk[256];
  for (;;) {
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("recv (no answer within 2 s?)");
    if (got == 0) throw std::runtime_error("the peer closed the connection");
    if (std::memchr(chunk, wanted, static_cast<std::size_t>(got)) != nullptr) return;
  }
}

double MicrosecondsPerRoundTrip(int fd, int count) {
  for (int i = 0; i < WARM_UP; ++i) {
    SendAll(fd, &SYNC_BYTE_RAM, 1);
    AwaitByte(fd, SYNC_BYTE_RAM);
  }
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    SendAll(fd, &SYNC_BYTE_RAM, 1);
    AwaitByte(fd, SYNC_BYTE_RAM);
  }
  const std::chrono::duration<double, std::micro> spent =
      std::chrono::steady_clock::now() - started;
  return spent.count() / count;
}

// The echoing side of the ping-pong: every byte back at once, until the
// other side closes.
[[noreturn]] void Echo(int listener) {
  const int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) _exit(1);
  const int on = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) _exit(1);
  std::uint8_t chunk[256];
  for (;;) {
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(got == 0 ? 0 : 1);
    if (send(fd, chunk, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) _exit(1);
  }
}

double PingPong(int count) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) Fail("socket");
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("listen on 127.0.0.1");
  }
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) Echo(listener);
  close(listener);
  const int fd = Connect(ntohs(address.sin_port));
  const double result = MicrosecondsPerRoundTrip(fd, count);
  close(fd);
  int status = 0;
  if (waitpid(child, &status, 0) != child) Fail("waitpid");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the echoing process failed");
  return result;
}

double BoardsimEcho(std::uint16_t port, int count) {
  const int fd = Connect(port);
  // The board's rate, so that the sync bytes reach it ungarbled; the server
  // answers the command, and its greeting needs no answer for data to flow.
  std::vector<std::uint8_t> setRate = {IAC, SB, COM_PORT, SET_BAUDRATE};
  setRate.insert(setRate.end(), std::begin(BOARD_RATE_CODE), std::end(BOARD_RATE_CODE));
  setRate.insert(setRate.end(), {IAC, SE});
  SendAll(fd, setRate.data(), setRate.size());
  const double result = MicrosecondsPerRoundTrip(fd, count);
  close(fd);
  return result;
}

int Count(const char* text) {
  const int count = std::atoi(text);
  if (count < 1) throw std::runtime_error(std::string("not a count: ") + text);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    double microseconds = 0;
    if (args.size() == 2 && args[0] == "ping-pong") {
      microseconds = PingPong(Count(argv[2]));
    } else if (args.size() == 3 && args[0] == "boardsim") {
      microseconds = BoardsimEcho(static_cast<std::uint16_t>(Count(argv[2])), Count(argv[3]));
    } else {
      std::fprintf(stderr, "usage: round_trip ping-pong COUNT | round_trip boardsim PORT COUNT\n");
      return 2;
    }
    std::printf("%.3f\n", microseconds);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "round_trip: %s\n", error.what());
    return 1;
  }
}
