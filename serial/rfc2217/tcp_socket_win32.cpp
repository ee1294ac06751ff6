// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <chrono>

#include "platform/system_error_text.h"
#include "serial/rfc2217/tcp_socket.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so 1.9 ms left gives 1 and 0.4 ms gives 0. A passed deadline
// gives 0, not a negative number, which WSAPoll would take as a wait without end.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Winsock wants WSAStartup once per process before the first call.
bool StartWinsock(int& error) {
  // The static is initialised once even when several threads arrive together; later calls read the
  // saved result, so a failed start is reported again, not retried.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  error = started;
  return started == 0;
}

// Waits for the events until the deadline; 0 on time-out, SOCKET_ERROR on error.
int PollUntil(SOCKET s, short events, Clock::time_point deadline) {
  WSAPOLLFD entry{};
  entry.fd = s;
  entry.events = events;
  // Errors and hang-ups also count as ready, whatever events asked for, and revents is not passed
  // on: the caller learns the outcome from its next socket call.
  return WSAPoll(&entry, 1, RemainingMs(deadline));
}

bool WouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

}  // namespace

TcpSocket::~TcpSocket() { CloseHandle(); }

void TcpSocket::CloseHandle() {
  // SOCKET is unsigned, so the test is against -1 (INVALID_SOCKET after the cast), not for a
  // negative value as with a file descriptor. Resetting handle lets the destructor run after Close
  // without closing twice.
  if (handle != -1) closesocket(static_cast<SOCKET>(handle));
  handle = -1;
}

TcpSocket::ConnectResult TcpSocket::Connect(const std::string& host, const std::string& port,
                                            int timeoutMs) {
  // Taken before the lookup, so the time getaddrinfo uses is deducted: of 5000 ms, a lookup of
  // 1200 ms leaves 3800 ms for the addresses together.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  lastErrorFromResolver = false;
  if (!StartWinsock(lastError)) return ConnectResult::Failed;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
  if (resolved != 0) {
    lastError = resolved;
    return ConnectResult::HostNotFound;
  }
  lastError = WSAETIMEDOUT;
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    const SOCKET s = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (s == INVALID_SOCKET) {
      lastError = WSAGetLastError();
      continue;
    }
    handle = static_cast<std::intptr_t>(s);
    // The socket stays non-blocking after the connect, unlike on POSIX: Send and Receive pass no
    // flags and count on WSAEWOULDBLOCK to get control back when they would have to wait.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
      lastError = WSAGetLastError();
      CloseHandle();
      continue;
    }
    if (connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0) {
      const int error = WSAGetLastError();
      if (!WouldBlock(error)) {
        lastError = error;
        CloseHandle();
        continue;
      }
      const int ready = PollUntil(s, POLLOUT, deadline);
      // Starts as the poll's own error or a time-out; for a ready socket SO_ERROR overwrites it,
      // with 0 once connected, otherwise with the reason the connect failed.
      int connectError = ready == SOCKET_ERROR ? WSAGetLastError() : WSAETIMEDOUT;
      int length = sizeof connectError;
      if (ready > 0 && getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&connectError),
                                  &length) != 0) {
        connectError = WSAGetLastError();
      }
      if (connectError != 0) {
        lastError = connectError;
        CloseHandle();
        // With the time used up, a further address would get no wait and its error would replace
        // this one, so the rest are not tried.
        if (RemainingMs(deadline) == 0) break;
        continue;
      }
    }
    const BOOL on = TRUE;
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) !=
        0) {
      lastError = WSAGetLastError();
      CloseHandle();
      continue;
    }
    freeaddrinfo(addresses);
    return ConnectResult::Connected;
  }
  freeaddrinfo(addresses);
  return ConnectResult::Failed;
}

// Ownership passes at the call: a socket held before is closed first, and the new one is closed
// here when a setting fails, so the caller must not close it again.
bool TcpSocket::Adopt(std::intptr_t connected) {
  CloseHandle();
  handle = connected;
  lastErrorFromResolver = false;
  const SOCKET s = static_cast<SOCKET>(connected);
  u_long nonBlocking = 1;
  const BOOL on = TRUE;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    lastError = WSAGetLastError();
    CloseHandle();
    return false;
  }
  return true;
}

bool TcpSocket::Send(std::span<const std::uint8_t> bytes, int timeoutMs, std::size_t& sent) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const SOCKET s = static_cast<SOCKET>(handle);
  lastErrorFromResolver = false;
  sent = 0;
  // Sending comes before waiting, so even a timeoutMs of 0 gets one attempt. An empty span returns
  // true at once.
  while (sent < bytes.size()) {
    const int written = send(s, reinterpret_cast<const char*>(bytes.data() + sent),
                             static_cast<int>(bytes.size() - sent), 0);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    const int error = WSAGetLastError();
    if (!WouldBlock(error)) {
      lastError = error;
      return false;
    }
    const int ready = PollUntil(s, POLLWRNORM, deadline);
    // A time-out is not an error: if 6 of 10 bytes went out before the buffer stayed full, the
    // result is true with sent at 6, and the caller must compare sent with the size.
    if (ready == 0) return true;
    if (ready == SOCKET_ERROR) {
      lastError = WSAGetLastError();
      return false;
    }
  }
  return true;
}

TcpSocket::ReceiveResult TcpSocket::Receive(std::vector<std::uint8_t>& out, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const SOCKET s = static_cast<SOCKET>(handle);
  lastErrorFromResolver = false;
  // As on POSIX: a caller prepared to wait waits first, then reads once.
  bool mayBeReadable = timeoutMs <= 0;
  for (;;) {
    if (!mayBeReadable) {
      const int ready = PollUntil(s, POLLRDNORM, deadline);
      if (ready == 0) return ReceiveResult::TimedOut;
      if (ready == SOCKET_ERROR) {
        lastError = WSAGetLastError();
        return ReceiveResult::Failed;
      }
    }
    const int got = recv(s, reinterpret_cast<char*>(receiveChunk.data()),
                         static_cast<int>(receiveChunk.size()), 0);
    if (got > 0) {
      // One call appends at most one chunk of 4096 bytes; more may still be waiting in the socket.
      out.insert(out.end(), receiveChunk.begin(), receiveChunk.begin() + got);
      return ReceiveResult::Data;
    }
    if (got == 0) return ReceiveResult::Closed;
    const int error = WSAGetLastError();
    if (!WouldBlock(error)) {
      lastError = error;
      return ReceiveResult::Failed;
    }
    // Reached when the read found nothing. A caller that does not wait leaves here; after a poll
    // that announced data which was not there, the loop polls again for the time left.
    if (RemainingMs(deadline) == 0) return ReceiveResult::TimedOut;
    mayBeReadable = false;
  }
}

bool TcpSocket::WaitReadable(std::chrono::microseconds wait, bool& readable) {
  // select, not WSAPoll: its time-out is to the microsecond.
  fd_set readers;
  FD_ZERO(&readers);
  FD_SET(static_cast<SOCKET>(handle), &readers);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  // The part below a second goes in as microseconds: a wait of 1,250,000 µs becomes 1 s and
  // 250,000 µs.
  timeval limit{static_cast<long>(seconds.count()), static_cast<long>((wait - seconds).count())};
  // Winsock ignores the first argument, and its fd_set holds a list of handles, not a bit per
  // descriptor, so the handle's value needs no range check as on POSIX.
  const int ready = select(0, &readers, nullptr, nullptr, &limit);
  // A peer that has closed makes the socket readable too; the next Receive tells the two apart by
  // returning Closed.
  readable = ready > 0;
  if (ready == SOCKET_ERROR) {
    lastErrorFromResolver = false;
    lastError = WSAGetLastError();
    readable = false;
    return false;
  }
  return true;
}

void TcpSocket::Close(int lingerMs) {
  if (handle == -1) return;
  // Closing with unread input would send a reset, which may cost the server
  // our last commands; so shut our side and let the server close first.
  if (shutdown(static_cast<SOCKET>(handle), SD_SEND) == 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(lingerMs);
    std::vector<std::uint8_t> dropped;
    // A server that never stops sending would keep this going: the linger
    // ends at its time however much still comes.
    int left = RemainingMs(deadline);
    // Anything but Data ends the drain: the peer's close, an error or the end of the linger. Each
    // Receive gets just the time still left.
    while (Receive(dropped, left) == ReceiveResult::Data && (left = RemainingMs(deadline)) > 0)
      dropped.clear();
  }
  CloseHandle();
}

// Winsock's getaddrinfo returns ordinary Winsock codes, so one text lookup serves resolver and
// socket errors alike, and lastErrorFromResolver stays false on this platform.
std::string TcpSocket::LastErrorText() const { return platform::SystemErrorText(lastError); }

int PeerFailureCode(PeerFailure failure) {
  switch (failure) {
    case PeerFailure::Closed: return WSAECONNRESET;
    case PeerFailure::TimedOut: return WSAETIMEDOUT;
    case PeerFailure::NotSupported: return WSAEPROTONOSUPPORT;
    case PeerFailure::Refused: return WSAEINVAL;
  }
  return WSAEINVAL;
}

}  // namespace serial
