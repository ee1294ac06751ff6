#pragma once
// A TCP connection for the RFC 2217 client and the simulator's server, one
// implementation per platform (tcp_socket_posix.cpp, tcp_socket_win32.cpp).
// Every call waits at most the time it is given. A signal caught by a
// handler may end a Send or Receive wait early, as a time-out. Error codes
// are the platform's (errno, or the Winsock code on Windows).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace serial {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  enum class ConnectResult { Connected, HostNotFound, Failed };
  // Resolves host and connects to the first of its addresses that accepts,
  // all within timeoutMs milliseconds, then switches Nagle's algorithm off
  // (TCP_NODELAY). Failed carries the error of the last address tried; a
  // time-out is Failed with the platform's "timed out" code.
  ConnectResult Connect(const std::string& host, const std::string& port, int timeoutMs);

  // Takes over a connected socket (one that a listener accepted), makes it
  // non-blocking and switches Nagle's algorithm off. False when that fails;
  // the socket is closed then.
  bool Adopt(std::intptr_t connected);

  // Sends as much of bytes as the connection takes within timeoutMs and
  // stores the count in sent (0 after a time-out with nothing taken). False
  // on an error of the connection.
  bool Send(std::span<const std::uint8_t> bytes, int timeoutMs, std::size_t& sent);

  enum class ReceiveResult { Data, TimedOut, Closed, Failed };
  // Waits up to timeoutMs (0: does not wait) for received bytes and appends
  // what has arrived to out. Closed: the peer ended the connection.
  ReceiveResult Receive(std::vector<std::uint8_t>& out, int timeoutMs);

  // Waits up to wait, to the microsecond (a Receive waits whole
  // milliseconds), until bytes can be received or the peer has closed, and
  // says in readable whether that came; a signal ends the wait as a
  // time-out. False on an error.
  bool WaitReadable(std::chrono::microseconds wait, bool& readable);

  // Ends our direction (the peer reads end of file), reads and drops what
  // still arrives until the peer closes or lingerMs passes, and closes.
  void Close(int lingerMs);

  // The error code of the last failing call, and its text.
  int LastError() const { return lastError; }
  std::string LastErrorText() const;

 private:
  void CloseHandle();
  // Where a blocking receive bounds its wait itself (POSIX: SO_RCVTIMEO):
  // sets that bound, unless it is set already. False on an error.
  bool SetReceiveTimeout(int timeoutMs);

  std::intptr_t handle = -1;  // file descriptor, or SOCKET on Windows
  int lastError = 0;
  bool lastErrorFromResolver = false;
  int receiveTimeoutMs = -1;  // the bound set on the socket; -1: none yet
  // Receive reads into this and appends only what arrived: resizing the
  // caller's vector for every read would clear 4 KiB per received byte.
  std::vector<std::uint8_t> receiveChunk = std::vector<std::uint8_t>(4096);
};

// Platform error codes for failures that no system call reports: the peer
// closed the connection, an answer did not come in time, the peer does not
// support what we need, or it refused a value.
enum class PeerFailure { Closed, TimedOut, NotSupported, Refused };
int PeerFailureCode(PeerFailure failure);

}  // namespace serial
