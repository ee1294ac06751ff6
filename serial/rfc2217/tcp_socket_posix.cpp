#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/interrupt.h"
#include "platform/system_error_text.h"
#include "serial/rfc2217/tcp_socket.h"

// A write to a connection the peer has reset must give EPIPE, not kill the
// process with SIGPIPE: Linux has a flag per send, macOS an option per socket.
#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
static bool SuppressSigpipe(int) { return true; }
#else
constexpr int SEND_FLAGS = 0;
static bool SuppressSigpipe(int fd) {
  const int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0;
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the events until the deadline; 0 on time-out, -1 on error. A
// signal ends the wait like a time-out, so that the caller can look at what
// its handler noted (Ctrl-C) before it waits on.
int PollUntil(int fd, short events, Clock::time_point deadline) {
  pollfd entry{fd, events, 0};
  const int ready = poll(&entry, 1, RemainingMs(deadline));
  if (ready >= 0) return ready;
  return errno == EINTR ? 0 : -1;
}

bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

TcpSocket::~TcpSocket() { CloseHandle(); }

void TcpSocket::CloseHandle() {
  if (handle >= 0) close(static_cast<int>(handle));
  handle = -1;
}

TcpSocket::ConnectResult TcpSocket::Connect(const std::string& host, const std::string& port,
                                            int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
  if (resolved != 0) {
    lastError = resolved;
    lastErrorFromResolver = true;
    return ConnectResult::HostNotFound;
  }
  lastErrorFromResolver = false;
  lastError = ETIMEDOUT;
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    const int fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    handle = fd;
    if (!MakeNonBlocking(fd) || !SuppressSigpipe(fd)) {
      lastError = errno;
      CloseHandle();
      continue;
    }
    if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        lastError = errno;
        CloseHandle();
        continue;
      }
      int ready = 0;
      do {
        ready = PollUntil(fd, POLLOUT, deadline);
      } while (ready == 0 && RemainingMs(deadline) > 0 && !InterruptRequested());
      int error = ready < 0 ? errno : ETIMEDOUT;
      socklen_t length = sizeof error;
      if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error != 0) {
        lastError = error;
        CloseHandle();
        if (RemainingMs(deadline) == 0) break;
        continue;
      }
    }
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      lastError = errno;
      CloseHandle();
      continue;
    }
    freeaddrinfo(addresses);
    return ConnectResult::Connected;
  }
  freeaddrinfo(addresses);
  return ConnectResult::Failed;
}

bool TcpSocket::Adopt(std::intptr_t connected) {
  CloseHandle();
  handle = connected;
  const int fd = static_cast<int>(connected);
  const int on = 1;
  if (!MakeNonBlocking(fd) || !SuppressSigpipe(fd) ||
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    lastErrorFromResolver = false;
    lastError = errno;
    CloseHandle();
    return false;
  }
  return true;
}

bool TcpSocket::Send(std::span<const std::uint8_t> bytes, int timeoutMs, std::size_t& sent) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = static_cast<int>(handle);
  sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written = send(fd, bytes.data() + sent, bytes.size() - sent, SEND_FLAGS);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      lastErrorFromResolver = false;
      lastError = errno;
      return false;
    }
    const int ready = PollUntil(fd, POLLOUT, deadline);
    if (ready == 0) return true;
    if (ready < 0) {
      lastErrorFromResolver = false;
      lastError = errno;
      return false;
    }
  }
  return true;
}

TcpSocket::ReceiveResult TcpSocket::Receive(std::vector<std::uint8_t>& out, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = static_cast<int>(handle);
  // A caller prepared to wait is rarely answered already (an echo is still
  // on its way): waiting first spares a read that could only say "nothing
  // yet", so a byte costs one wait and one read. A caller that does not wait
  // gets one read.
  bool mayBeReadable = timeoutMs <= 0;
  for (;;) {
    if (!mayBeReadable) {
      const int ready = PollUntil(fd, POLLIN, deadline);
      if (ready == 0) return ReceiveResult::TimedOut;
      if (ready < 0) {
        lastErrorFromResolver = false;
        lastError = errno;
        return ReceiveResult::Failed;
      }
    }
    const ssize_t got = recv(fd, receiveChunk.data(), receiveChunk.size(), 0);
    if (got > 0) {
      out.insert(out.end(), receiveChunk.begin(), receiveChunk.begin() + got);
      return ReceiveResult::Data;
    }
    if (got == 0) return ReceiveResult::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      lastErrorFromResolver = false;
      lastError = errno;
      return ReceiveResult::Failed;
    }
    if (RemainingMs(deadline) == 0) return ReceiveResult::TimedOut;
    mayBeReadable = false;
  }
}

void TcpSocket::Close(int lingerMs) {
  if (handle < 0) return;
  // Closing with unread input would send a reset, which may cost the server
  // our last commands; so shut our side and let the server close first.
  if (shutdown(static_cast<int>(handle), SHUT_WR) == 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(lingerMs);
    std::vector<std::uint8_t> dropped;
    while (Receive(dropped, RemainingMs(deadline)) == ReceiveResult::Data) dropped.clear();
  }
  CloseHandle();
}

std::string TcpSocket::LastErrorText() const {
  return lastErrorFromResolver ? gai_strerror(lastError) : SystemErrorText(lastError);
}

int PeerFailureCode(PeerFailure failure) {
  switch (failure) {
    case PeerFailure::Closed: return ECONNRESET;
    case PeerFailure::TimedOut: return ETIMEDOUT;
    case PeerFailure::NotSupported: return EPROTONOSUPPORT;
    case PeerFailure::Refused: return EINVAL;
  }
  return EINVAL;
}
