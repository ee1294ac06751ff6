#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/interrupt.h"
#include "platform/system_error_text.h"
#include "serial/rfc2217/tcp_socket.h"

namespace serial {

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

// A connect waits in poll() for its deadline, so the socket is non-blocking
// while it connects. Once connected it blocks: a waiting receive is then one
// recv() bounded by SO_RCVTIMEO, and every call that must not wait says
// MSG_DONTWAIT.
bool SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  return flags >= 0 && fcntl(fd, F_SETFL, wanted) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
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
    if (!SetBlocking(fd, false) || !SuppressSigpipe(fd)) {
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
      } while (ready == 0 && RemainingMs(deadline) > 0 && !platform::InterruptRequested());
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
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 || !SetBlocking(fd, true)) {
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
  if (!SetBlocking(fd, true) || !SuppressSigpipe(fd) ||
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
    const ssize_t written =
        send(fd, bytes.data() + sent, bytes.size() - sent, SEND_FLAGS | MSG_DONTWAIT);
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
  const int fd = static_cast<int>(handle);
  // A caller prepared to wait is rarely answered already (an echo is still
  // on its way): one recv() that waits itself makes a byte cost that one
  // call, where a wait and a read would cost two. A caller that does not
  // wait gets one read that does not block.
  const bool waits = timeoutMs > 0;
  if (waits && !SetReceiveTimeout(timeoutMs)) return ReceiveResult::Failed;
  for (;;) {
    const ssize_t got =
        recv(fd, receiveChunk.data(), receiveChunk.size(), waits ? 0 : MSG_DONTWAIT);
    if (got > 0) {
      out.insert(out.end(), receiveChunk.begin(), receiveChunk.begin() + got);
      return ReceiveResult::Data;
    }
    if (got == 0) return ReceiveResult::Closed;
    // A signal ends a wait like a time-out, so that the caller can look at
    // what its handler noted (Ctrl-C) before it waits on; a socket with a
    // receive time-out is never restarted after a handler.
    if (errno == EINTR && waits) return ReceiveResult::TimedOut;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReceiveResult::TimedOut;
    lastErrorFromResolver = false;
    lastError = errno;
    return ReceiveResult::Failed;
  }
}

bool TcpSocket::WaitReadable(std::chrono::microseconds wait, bool& readable) {
  const int fd = static_cast<int>(handle);
  readable = false;
  // pselect, not poll: its time-out is to the nanosecond, and it is POSIX.
  if (fd >= FD_SETSIZE) {
    lastErrorFromResolver = false;
    lastError = EINVAL;
    return false;
  }
  fd_set readers;
  FD_ZERO(&readers);
  FD_SET(fd, &readers);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec limit{.tv_sec = static_cast<time_t>(seconds.count()),
                       .tv_nsec = static_cast<long>((wait - seconds).count() * 1000)};
  const int ready = pselect(fd + 1, &readers, nullptr, nullptr, &limit, nullptr);
  if (ready < 0 && errno != EINTR) {
    lastErrorFromResolver = false;
    lastError = errno;
    return false;
  }
  readable = ready > 0;
  return true;
}

bool TcpSocket::SetReceiveTimeout(int timeoutMs) {
  // Most waits are the same 2000 ms: setting it again would cost a call per
  // received byte.
  if (timeoutMs == receiveTimeoutMs) return true;
  const timeval limit{.tv_sec = timeoutMs / 1000,
                      .tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  if (setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
    lastErrorFromResolver = false;
    lastError = errno;
    receiveTimeoutMs = -1;
    return false;
  }
  receiveTimeoutMs = timeoutMs;
  return true;
}

void TcpSocket::Close(int lingerMs) {
  if (handle < 0) return;
  // Closing with unread input would send a reset, which may cost the server
  // our last commands; so shut our side and let the server close first.
  if (shutdown(static_cast<int>(handle), SHUT_WR) == 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(lingerMs);
    std::vector<std::uint8_t> dropped;
    // A server that never stops sending would keep this going: the linger
    // ends at its time however much still comes.
    int left = RemainingMs(deadline);
    while (Receive(dropped, left) == ReceiveResult::Data && (left = RemainingMs(deadline)) > 0)
      dropped.clear();
  }
  CloseHandle();
}

std::string TcpSocket::LastErrorText() const {
  return lastErrorFromResolver ? gai_strerror(lastError) : platform::SystemErrorText(lastError);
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

}  // namespace serial
