/*
 * Opens a listening TCP socket with POSIX calls and turns waiting clients into connections. Listen
 * tries the resolved addresses in order and keeps the first that binds in handle, which Accept
 * then polls and the destructor closes, so Listen has to succeed before Accept is of use. Fail
 * turns errno into the error text, so nothing that changes errno may run between the failing call
 * and it.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/server/tcp_listener.h"

namespace sim {

namespace {

// Asks the system for the port, since a request for port "0" leaves the choice to it. The field is
// in network byte order: the bytes 0x1F 0x90 become 8080 through ntohs. A result of -1 leaves
// errno for Fail.
int BoundPort(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return -1;
  return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

TcpListener::~TcpListener() {
  if (handle >= 0) close(static_cast<int>(handle));
}

bool TcpListener::Fail(const std::string& what) {
  lastErrorText = what + ": " + std::strerror(errno);
  return false;
}

bool TcpListener::Listen(const std::string& host, const std::string& portText) {
  const std::string address = host + ":" + portText;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), portText.c_str(), &hints, &found); error != 0) {
    lastErrorText = "cannot listen on " + address + ": " + gai_strerror(error);
    return false;
  }
  // Stands as the reason if the list gives no candidate to try.
  errno = EADDRNOTAVAIL;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const int fd = socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
    if (fd < 0) continue;
    // A fixed port can be taken again at once after a run that just ended.
    const int yes = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      // close can change errno, and the bind or listen error has to survive for the message after
      // the loop.
      const int error = errno;
      close(fd);
      errno = error;
      continue;
    }
    handle = fd;
    break;
  }
  freeaddrinfo(found);
  if (handle < 0) return Fail("cannot listen on " + address);
  const int fd = static_cast<int>(handle);
  // Non-blocking because a client can vanish between poll and accept: a blocking accept would then
  // wait for the next one, past timeoutMs.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    return Fail("fcntl");
  }
  port = BoundPort(fd);
  return port >= 0 || Fail("getsockname");
}

TcpListener::AcceptResult TcpListener::Accept(serial::TcpSocket& connection, int timeoutMs) {
  const int fd = static_cast<int>(handle);
  pollfd entry{fd, POLLIN, 0};
  const int ready = poll(&entry, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return AcceptResult::TimedOut;
  if (ready < 0) {
    Fail("poll");
    return AcceptResult::Failed;
  }
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int client = accept(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (client < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
      return AcceptResult::TimedOut;
    Fail("accept");
    return AcceptResult::Failed;
  }
  // Adopt reports through the connection's own text, so errno is not used here.
  if (!connection.Adopt(client)) {
    lastErrorText = "accepted connection: " + connection.LastErrorText();
    return AcceptResult::Failed;
  }
  char host[NI_MAXHOST], service[NI_MAXSERV];
  const bool named =
      getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0;
  peer = ClientAddressText(named, host, service);
  return AcceptResult::Accepted;
}

}  // namespace sim
