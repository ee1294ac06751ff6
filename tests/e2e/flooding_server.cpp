#include "tests/e2e/flooding_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "serial/rfc2217/telnet_codec.h"
#include "tests/support/loopback_socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// How much of the flood waits for the connection at most: the loader's
// answers and boardsim's messages still get through soon.
constexpr std::size_t FLOOD_BACKLOG = 64 * 1024;
constexpr int POLL_MS = 50;

int ListenForTheLoader(std::string& url) {
  std::uint16_t port = 0;
  const int listener = ListenOnLoopback(port);
  if (listener < 0) throw std::runtime_error("flooding server: cannot listen");
  url = "rfc2217://127.0.0.1:" + std::to_string(port);
  return listener;
}

// The next connection, or -1 once stopping.
int Accept(int listener, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, POLL_MS) > 0)
      return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
  }
  return -1;
}

// Sends what the connection takes now; false once the peer is gone.
bool SendSome(int connection, Bytes& pending) {
  if (pending.empty()) return true;
  const ssize_t sent =
      ::send(connection, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  pending.erase(pending.begin(), pending.begin() + sent);
  return true;
}

// Sends all of bytes, waiting as long as it takes; false once the peer is
// gone.
bool SendWhole(int connection, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

// Appends what the connection holds now to received; false once the peer
// is gone.
bool ReceiveSome(int connection, Bytes& received) {
  std::array<std::uint8_t, 16 * 1024> chunk{};
  const ssize_t got = ::recv(connection, chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (got > 0) received.insert(received.end(), chunk.begin(), chunk.begin() + got);
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// A board printing a line over and over.
Bytes Printing(std::size_t size) {
  static constexpr char LINE[] = "board log: still running, nobody listens 0123456789\r\n";
  Bytes text;
  while (text.size() < size) text.insert(text.end(), LINE, LINE + sizeof LINE - 1);
  return text;
}

// One piece of the flood, whole sequences only.
Bytes FloodPiece(Flood flood) {
  using namespace serial::telnet;
  Bytes piece;
  switch (flood) {
    case Flood::Data: return Printing(16 * 1024);
    case Flood::Negotiation:
      // Requests for options nobody knows, each refused anew, and their
      // subnegotiations.
      for (std::uint8_t option = 100; option < 200; ++option) {
        AppendNegotiation(WILL, option, piece);
        AppendNegotiation(DO, option, piece);
        const std::uint8_t content[] = {1, 2, 3, 4};
        AppendSubnegotiation(option, content, piece);
      }
      return piece;
    case Flood::EndlessSubnegotiation: return Bytes(16 * 1024, 0x41);
  }
  return piece;
}

// boardsim's bytes as they came, sequence by sequence, so that the board's
// printing can go in between.
void Reencode(const std::vector<serial::telnet::Event>& events, Bytes& out) {
  using Kind = serial::telnet::Event::Kind;
  for (const serial::telnet::Event& event : events) {
    switch (event.kind) {
      case Kind::Data: serial::telnet::AppendEscaped(event.bytes, out); break;
      case Kind::Negotiation:
        serial::telnet::AppendNegotiation(event.command, event.option, out);
        break;
      case Kind::Subnegotiation:
        serial::telnet::AppendSubnegotiation(event.option, event.bytes, out);
        break;
      case Kind::Command: out.insert(out.end(), {serial::telnet::IAC, event.command}); break;
      case Kind::SubnegotiationOverflow: break;  // boardsim sends none
    }
  }
}

}  // namespace

FloodingServer::FloodingServer(Flood flood) {
  listener = ListenForTheLoader(url);
  thread = std::thread([this, flood] { Serve(flood); });
}

FloodingServer::~FloodingServer() {
  stopping = true;
  thread.join();
  ::close(listener);
}

void FloodingServer::Serve(Flood flood) {
  const int client = Accept(listener, stopping);
  if (client < 0) return;
  // Blocking, so that each piece goes out whole; the loader's close ends the
  // flood. DO COM-PORT agrees to the loader's WILL; nothing the loader sends
  // is read.
  const int flags = ::fcntl(client, F_GETFL);
  bool open = flags >= 0 && ::fcntl(client, F_SETFL, flags & ~O_NONBLOCK) == 0;
  Bytes opening{serial::telnet::IAC, serial::telnet::DO, serial::telnet::OPTION_COM_PORT};
  if (flood == Flood::EndlessSubnegotiation)
    opening.insert(opening.end(),
                   {serial::telnet::IAC, serial::telnet::SB, serial::telnet::OPTION_COM_PORT});
  open = open && SendWhole(client, opening);
  const Bytes piece = FloodPiece(flood);
  while (open && !stopping) open = SendWhole(client, piece);
  ::close(client);
}

ChattyBoardRelay::ChattyBoardRelay(int boardPort) {
  listener = ListenForTheLoader(url);
  thread = std::thread([this, boardPort] { Serve(boardPort); });
}

ChattyBoardRelay::~ChattyBoardRelay() {
  stopping = true;
  thread.join();
  ::close(listener);
}

void ChattyBoardRelay::Serve(int boardPort) {
  const int client = Accept(listener, stopping);
  if (client < 0) return;
  const int board = ConnectToLoopback(static_cast<std::uint16_t>(boardPort));
  if (board < 0) {
    ::close(client);
    return;
  }
  serial::telnet::Decoder decoder;
  Bytes toClient;
  Bytes toBoard;
  const Bytes printing = Printing(16 * 1024);
  bool open = true;
  while (open && !stopping) {
    if (toClient.size() < FLOOD_BACKLOG)
      toClient.insert(toClient.end(), printing.begin(), printing.end());
    pollfd ends[2] = {{client, static_cast<short>(POLLIN | POLLOUT), 0},
                      {board, static_cast<short>(POLLIN | (toBoard.empty() ? 0 : POLLOUT)), 0}};
    if (::poll(ends, 2, POLL_MS) <= 0) continue;
    if ((ends[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) open = ReceiveSome(client, toBoard);
    if (open && (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      Bytes fromBoard;
      open = ReceiveSome(board, fromBoard);
      std::vector<serial::telnet::Event> events;
      decoder.Feed(fromBoard, events);
      Reencode(events, toClient);
    }
    open = open && SendSome(client, toClient) && SendSome(board, toBoard);
  }
  ::close(board);
  ::close(client);
}
