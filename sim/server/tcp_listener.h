#pragma once
// The simulator server's listening TCP socket, one implementation per
// platform (tcp_listener_posix.cpp, tcp_listener_win32.cpp). An accepted
// client becomes a TcpSocket of the port layer (serial/tcp_socket.h), whose
// bounded sends and receives the server uses as they are.

#include <cstdint>
#include <string>

#include "serial/rfc2217/tcp_socket.h"

namespace sim {

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on the first address of host that can be bound, at the numeric
  // port ("0": any free port). False with LastErrorText() when none can.
  bool Listen(const std::string& host, const std::string& port);

  // The port it listens on.
  int Port() const { return port; }

  enum class AcceptResult { Accepted, TimedOut, Failed };
  // Waits up to timeoutMs for a client and hands it to connection
  // (non-blocking, Nagle's algorithm off). A client that gave up before it
  // was taken, or a signal caught during the wait, counts as TimedOut.
  AcceptResult Accept(serial::TcpSocket& connection, int timeoutMs);
  // The last accepted client's address, as ClientAddressText names it.
  const std::string& Peer() const { return peer; }

  // What the last failing call met, as text.
  const std::string& LastErrorText() const { return lastErrorText; }

 private:
  bool Fail(const std::string& what);

  std::intptr_t handle = -1;  // file descriptor, or SOCKET on Windows
  int port = 0;
  std::string lastErrorText;
  std::string peer;
};

// How the listener names a client: "HOST:PORT" ("[ADDRESS]:PORT" for IPv6)
// from the numeric host and port, or "an unknown address" when the system
// could not name it (named false). The name is only for the transcript's
// header: not knowing it costs nothing else.
inline std::string ClientAddressText(bool named, const std::string& host,
                                     const std::string& service) {
  if (!named) return "an unknown address";
  const bool bracketed = host.find(':') != std::string::npos;
  // Built by appending, which GCC 12 at -O3 takes without a false -Wrestrict.
  std::string text;
  text.append(bracketed ? "[" : "").append(host).append(bracketed ? "]:" : ":").append(service);
  return text;
}

}  // namespace sim
