/*
 * Serves modem line requests over non-blocking Unix stream sockets. The constructor listens; the
 * caller then adds the descriptors with AddToPoll, asks Stirred after the poll, and calls Serve,
 * which takes the newest client and answers its two-byte requests. The listener, the client and a
 * half-read request carry over from one call to the next.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "sim/server/modem_channel.h"

namespace sim {

ModemChannel::ModemChannel(std::filesystem::path socketPath) : path(std::move(socketPath)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // The terminating zero needs a byte too, so a name that just fills sun_path is refused.
  if (name.size() >= sizeof address.sun_path)
    throw std::runtime_error(name + ": too long a path for a Unix socket");
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  // Only a socket is replaced: whatever else is there is refused by bind.
  std::error_code unknown;
  if (std::filesystem::is_socket(std::filesystem::symlink_status(path, unknown)))
    std::filesystem::remove(path, unknown);
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0 ||
      bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    // Taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    if (listener >= 0) (void)close(listener);
    throw std::runtime_error("cannot listen at " + name + ": " + why);
  }
}

ModemChannel::~ModemChannel() {
  DropClient();
  (void)close(listener);
  std::error_code unknown;
  std::filesystem::remove(path, unknown);
}

void ModemChannel::AddToPoll(std::vector<pollfd>& waits) const {
  waits.push_back({listener, POLLIN, 0});
  if (client >= 0) waits.push_back({client, POLLIN, 0});
}

bool ModemChannel::Stirred(const std::vector<pollfd>& waits) const {
  // A hang-up counts too, since any revents bit does.
  for (const pollfd& wait : waits)
    if ((wait.fd == listener || wait.fd == client) && wait.revents != 0) return true;
  return false;
}

void ModemChannel::Serve(const std::function<std::uint8_t(std::uint8_t, std::uint8_t)>& answer) {
  // Accepts until none waits, so of several queued clients the last one stays.
  for (;;) {
    const int accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0) break;
    DropClient();
    client = accepted;
  }
  while (client >= 0) {
    std::uint8_t byte = 0;
    const ssize_t count = recv(client, &byte, 1, 0);
    // Nothing more for now: a lone first byte stays in partial for the next Serve.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (count <= 0) {
      DropClient();
      return;
    }
    partial.push_back(byte);
    if (partial.size() < 2) continue;
    const std::uint8_t reply = answer(partial[0], partial[1]);
    partial.clear();
    if (send(client, &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) DropClient();
  }
}

// Clearing partial keeps a half request from being paired with the next client's first byte;
// client at -1 ends Serve's loop.
void ModemChannel::DropClient() {
  if (client >= 0) (void)close(client);
  client = -1;
  partial.clear();
}

}  // namespace sim
