// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <system_error>

#include "sim/server/tcp_listener.h"

namespace sim {

namespace {

// The number stays the same whatever language the system's message is in, for example 10048 for an
// address in use.
std::string WinsockErrorText(int error) {
  return std::system_category().message(error) + " (" + std::to_string(error) + ")";
}

// Reads back the port actually bound, which the system picked if "0" was asked for. Winsock takes
// the length as an int, and a failure leaves its error for the caller's Fail.
int BoundPort(SOCKET s) {
  sockaddr_storage bound{};
  int length = sizeof bound;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return -1;
  return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

// SOCKET is unsigned, so a test for the sign would not do: only -1, which is INVALID_SOCKET as an
// intptr_t, means no socket.
TcpListener::~TcpListener() {
  if (handle != -1) closesocket(static_cast<SOCKET>(handle));
}

// Winsock keeps its errors apart from errno. Call this before another Winsock call replaces the
// last error.
bool TcpListener::Fail(const std::string& what) {
  lastErrorText = what + ": " + WinsockErrorText(WSAGetLastError());
  return false;
}

bool TcpListener::Listen(const std::string& host, const std::string& portText) {
  const std::string address = host + ":" + portText;
  // Winsock wants WSAStartup before the first call; each call counts once.
  WSADATA data;
  // WSAStartup returns its error itself; WSAGetLastError cannot be relied on before it has
  // succeeded.
  if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
    lastErrorText = "WSAStartup: " + WinsockErrorText(error);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // Here getaddrinfo returns Winsock error codes, so they go through the same text function.
  if (const int error = getaddrinfo(host.c_str(), portText.c_str(), &hints, &found); error != 0) {
    lastErrorText = "cannot listen on " + address + ": " + WinsockErrorText(error);
    return false;
  }
  // Windows lets a port be taken again at once without SO_REUSEADDR, which
  // there would let another program take it over.
  WSASetLastError(WSAEADDRNOTAVAIL);
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    const SOCKET s = socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    if (bind(s, candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) != 0 ||
        listen(s, 4) != 0) {
      // closesocket can replace the last error, which Fail needs after the loop if no later
      // candidate binds.
      const int error = WSAGetLastError();
      closesocket(s);
      WSASetLastError(error);
      continue;
    }
    handle = static_cast<std::intptr_t>(s);
    break;
  }
  freeaddrinfo(found);
  if (handle == -1) return Fail("cannot listen on " + address);
  const SOCKET s = static_cast<SOCKET>(handle);
  // accept must not block when the client that WSAPoll saw has gone in the meantime; it then fails
  // with WSAEWOULDBLOCK, which Accept takes as a timeout.
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return Fail("ioctlsocket");
  port = BoundPort(s);
  return port >= 0 || Fail("getsockname");
}

TcpListener::AcceptResult TcpListener::Accept(serial::TcpSocket& connection, int timeoutMs) {
  const SOCKET s = static_cast<SOCKET>(handle);
  WSAPOLLFD entry{};
  entry.fd = s;
  // On a listening socket this event means that a connection is waiting to be accepted.
  entry.events = POLLRDNORM;
  const int ready = WSAPoll(&entry, 1, timeoutMs);
  if (ready == 0) return AcceptResult::TimedOut;
  if (ready == SOCKET_ERROR) {
    Fail("WSAPoll");
    return AcceptResult::Failed;
  }
  sockaddr_storage address{};
  int length = sizeof address;
  const SOCKET client = accept(s, reinterpret_cast<sockaddr*>(&address), &length);
  if (client == INVALID_SOCKET) {
    const int error = WSAGetLastError();
    // WSAECONNRESET comes from a client that ended its connection before accept took it: the
    // listener still works, so the caller can go on waiting.
    if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) return AcceptResult::TimedOut;
    Fail("accept");
    return AcceptResult::Failed;
  }
  if (!connection.Adopt(static_cast<std::intptr_t>(client))) {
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
