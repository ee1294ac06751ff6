// A library loaded into a loader (LD_PRELOAD) that gives a pseudo-terminal
// the modem lines it lacks, for the tests of the native line against
// boardsim --pty LINK. It stands in for the modem-line part of a serial
// port's driver: the loader's TIOCMGET, TIOCMSET, TIOCMBIS and TIOCMBIC on
// the device that BOARDSIM_PTY (the link) names are asked of boardsim on the
// side channel LINK.modem (sim/server/modem_channel_protocol.h), so that RTS
// and DTR that the loader sets reach the board and CTS that the board drives
// reaches the loader; every other call, and every other device, goes to the
// system as it is. When boardsim has closed the channel (the board dropped
// the line), a call fails with EIO, as a pulled-out adapter's does.
//
// The connection to the channel is the process's: a loader has one line.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sim/server/modem_channel_protocol.h"

namespace {

constexpr char LINK_VARIABLE[] = "BOARDSIM_PTY";
// How long boardsim may take to answer: far longer than it does.
constexpr time_t ANSWER_SECONDS = 5;

using IoctlFunction = int (*)(int, unsigned long, void*);

struct Channel {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  int socket = -1;
};

Channel& TheChannel() {
  static Channel channel;
  return channel;
}

IoctlFunction SystemIoctl() {
  static const auto SYSTEM_IOCTL = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return SYSTEM_IOCTL;
}

bool IsModemLineRequest(unsigned long request) {
  return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

// Whether fd is the device the link names now (boardsim points it at a new
// pseudo-terminal for every connection).
bool IsBoardDevice(int fd, const char* link) {
  struct stat device {};
  struct stat linked {};
  return fstat(fd, &device) == 0 && S_ISCHR(device.st_mode) && stat(link, &linked) == 0 &&
         S_ISCHR(linked.st_mode) && device.st_rdev == linked.st_rdev;
}

int Connect(const char* link) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t linkLength = std::strlen(link);
  const std::size_t suffixLength = sizeof sim::MODEM_CHANNEL_SUFFIX - 1;
  if (linkLength + suffixLength >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, link, linkLength);
  std::memcpy(address.sun_path + linkLength, sim::MODEM_CHANNEL_SUFFIX, suffixLength + 1);
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return -1;
  const timeval wait{ANSWER_SECONDS, 0};
  if (setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
      connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    (void)close(connection);
    return -1;
  }
  return connection;
}

// One request and its answer; false (the connection closed) when boardsim
// does not answer.
bool Ask(Channel& channel, const char* link, std::uint8_t kind, std::uint8_t lines,
         std::uint8_t& answer) {
  if (channel.socket < 0) channel.socket = Connect(link);
  if (channel.socket < 0) return false;
  const std::uint8_t request[2] = {kind, lines};
  if (send(channel.socket, request, sizeof request, MSG_NOSIGNAL) == sizeof request &&
      recv(channel.socket, &answer, 1, 0) == 1)
    return true;
  (void)close(channel.socket);
  channel.socket = -1;
  return false;
}

std::uint8_t ChannelLines(int modemBits) {
  return static_cast<std::uint8_t>(((modemBits & TIOCM_RTS) != 0 ? sim::MODEM_LINE_RTS : 0) |
                                   ((modemBits & TIOCM_DTR) != 0 ? sim::MODEM_LINE_DTR : 0));
}

int ModemBits(std::uint8_t lines) {
  return ((lines & sim::MODEM_LINE_RTS) != 0 ? TIOCM_RTS : 0) |
         ((lines & sim::MODEM_LINE_DTR) != 0 ? TIOCM_DTR : 0) |
         ((lines & sim::MODEM_LINE_CTS) != 0 ? TIOCM_CTS : 0);
}

int AskBoard(const char* link, unsigned long request, int* bits) {
  if (bits == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::uint8_t kind = sim::MODEM_REQUEST_GET;
  if (request == TIOCMSET) kind = sim::MODEM_REQUEST_SET;
  if (request == TIOCMBIS) kind = sim::MODEM_REQUEST_RAISE;
  if (request == TIOCMBIC) kind = sim::MODEM_REQUEST_DROP;
  Channel& channel = TheChannel();
  std::uint8_t answer = 0;
  pthread_mutex_lock(&channel.lock);
  const bool answered = Ask(channel, link, kind, ChannelLines(*bits), answer);
  pthread_mutex_unlock(&channel.lock);
  if (!answered) {
    errno = EIO;
    return -1;
  }
  if (request == TIOCMGET) *bits = ModemBits(answer);
  return 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const char* link = std::getenv(LINK_VARIABLE);
  if (link != nullptr && *link != '\0' && IsModemLineRequest(request) && IsBoardDevice(fd, link))
    return AskBoard(link, request, static_cast<int*>(argument));
  const IoctlFunction system = SystemIoctl();
  if (system == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return system(fd, request, argument);
}
