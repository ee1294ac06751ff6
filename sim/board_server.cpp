/*
 * Serves simulated boards over TCP, one client after another, until a stop signal arrives or, with
 * the once option, the first connection has ended. RunBoardServer sets up the stop pipe and the
 * signal handlers, Listen binds the socket and announces the port, and Run accepts clients and
 * hands them to Serve. Serve gives each client a new board and session, moves bytes between socket
 * and session, and wakes for the session's timed events. The flash file system and the list of
 * reports outlive a connection. Errors travel as exceptions to RunBoardServer, which prints them
 * and returns 1.
 */
#include "sim/board_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include "sim/board_line_driver.h"
#include "sim/report_json.h"

namespace sim {

namespace {

// The write end of the pipe that the signal handler wakes the loop with.
int stopPipeWrite = -1;

// Only write is called here because it is async-signal-safe. The byte's value does not matter: the
// loops only check that the read end has become ready, and they never drain it.
extern "C" void OnStopSignal(int) {
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = ::write(stopPipeWrite, &byte, 1);
}

class SystemError : public std::runtime_error {
 public:
  // errno is read here, so the exception has to be built before another call changes it.
  explicit SystemError(const std::string& what)
      : std::runtime_error(what + ": " + std::strerror(errno)) {}
};

// Sole owner of a descriptor, with -1 for none. Copying is deleted because two owners would close
// the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd; }
  int Release() { return std::exchange(fd, -1); }
  void Reset(int other = -1) {
    if (fd >= 0) ::close(fd);
    fd = other;
  }

 private:
  int fd;
};

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw SystemError("fcntl");
}

// Writes the file whole or not at all, so that a reader never sees half of it.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& content) {
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the old file in one step.
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing first flushes the buffer, so a late write error still shows in the stream state
    // tested next.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
}

// A colon marks an IPv6 address, which a URL needs in brackets: "::1" becomes "[::1]".
std::string UrlHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

class Server {
 public:
  Server(const ServerOptions& options, FlashFileSystem& flash) : options(options), flash(flash) {}

  void Listen(std::ostream& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found);
        error != 0) {
      throw std::runtime_error("cannot listen on " + options.host + ":" + options.port + ": " +
                               ::gai_strerror(error));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    // The first address that can be both bound and listened on wins. A socket that fails is closed
    // by its FileDescriptor at the end of the pass.
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
      FileDescriptor fd(::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
      if (fd.Get() < 0) continue;
      const int yes = 1;
      ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (::bind(fd.Get(), address->ai_addr, address->ai_addrlen) != 0 ||
          ::listen(fd.Get(), 4) != 0) {
        continue;
      }
      listener.Reset(fd.Release());
      break;
    }
    if (listener.Get() < 0)
      throw SystemError("cannot listen on " + options.host + ":" + options.port);
    // A client can vanish between poll and accept. A blocking accept would then hang without
    // watching the stop pipe.
    SetNonBlocking(listener.Get());

    // With port 0 the system picks the port, so the real one is read back from the socket.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      throw SystemError("getsockname");
    }
    const int port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // The files and the URL are written only once the socket listens, so whoever reads the port
    // can connect at once. The report starts as an empty array, valid JSON before any client has
    // come.
    if (options.reportFile) WriteFileAtomically(*options.reportFile, "[]\n");
    if (options.portFile) WriteFileAtomically(*options.portFile, std::to_string(port) + "\n");
    out << "rfc2217://" << UrlHost(options.host) << ":" << port << std::endl;
  }

  void Run(int stopPipe) {
    while (!stopping) {
      pollfd watched[2] = {{stopPipe, POLLIN, 0}, {listener.Get(), POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        throw SystemError("poll");
      }
      if (watched[0].revents != 0) break;
      if (watched[1].revents == 0) continue;
      FileDescriptor client(::accept(listener.Get(), nullptr, nullptr));
      if (client.Get() < 0) {
        // These errors concern one connection attempt or an interrupted call, not the listener, so
        // the loop goes on.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
          continue;
        }
        throw SystemError("accept");
      }
      Serve(client.Get(), stopPipe);
      if (options.once) break;
    }
  }

 private:
  void Serve(int client, int stopPipe) {
    SetNonBlocking(client);
    const int yes = 1;
    // Without this, Nagle's algorithm could hold back the small answers and distort their timing.
    if (::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0) {
      throw SystemError("setsockopt TCP_NODELAY");
    }
    BoardModel board(options.board, flash, SteadyNow());
    Rfc2217Session session(board, options.quirks, SteadyNow());
    std::vector<std::uint8_t> received(4096);
    bool open = true;
    while (open && !board.Disconnected()) {
      std::vector<std::uint8_t>& outgoing = session.Outgoing();
      // POLLOUT is asked for only while bytes wait. A socket with room is nearly always writable,
      // so poll would otherwise return at once and the loop would spin.
      pollfd watched[2] = {
          {stopPipe, POLLIN, 0},
          {client, static_cast<short>(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0}};
      const int ready = ::poll(watched, 2, WaitMilliseconds(session));
      if (ready < 0 && errno != EINTR) throw SystemError("poll");
      if (ready > 0 && watched[0].revents != 0) {
        stopping = true;
        break;
      }
      if (ready > 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t got = ::recv(client, received.data(), received.size(), 0);
        if (got > 0) {
          session.Receive(std::span(received).first(static_cast<std::size_t>(got)), SteadyNow());
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          // Zero means the client closed its side; any error other than "try again" or an
          // interruption ends the connection too.
          open = false;
        }
      }
      // Runs on every pass that gets here, including after a timeout or an interrupted poll, so
      // that timed events are handled without input from the client.
      session.Poll(SteadyNow());
      if (!Flush(client, session.Outgoing())) open = false;
    }
    Flush(client, session.Outgoing());  // what the board sent before the line dropped
    EndConnection(board);
  }

  // How long the loop may wait for the sockets before the session has
  // something to do; below a millisecond it sleeps to the deadline itself.
  static int WaitMilliseconds(const Rfc2217Session& session) {
    const std::optional<Time> next = session.NextEvent();
    if (!next) return -1;
    for (;;) {
      const Duration left = *next - SteadyNow();
      if (left <= Duration::zero()) return 0;
      if (left >= std::chrono::milliseconds(1)) {
        // poll takes whole milliseconds, so the rest is cut off: with 2.7 ms left it waits 2 ms,
        // and a later call sleeps through what remains and returns 0.
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
      }
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(*next));
    }
  }

  // True means the connection still stands, not that everything was sent: when the socket is full
  // the rest stays in the buffer until POLLOUT. False means sending failed for good.
  static bool Flush(int client, std::vector<std::uint8_t>& outgoing) {
    while (!outgoing.empty()) {
      const ssize_t sent = ::send(client, outgoing.data(), outgoing.size(), 0);
      if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      outgoing.erase(outgoing.begin(), outgoing.begin() + sent);
    }
    return true;
  }

  void EndConnection(BoardModel& board) {
    nlohmann::json report = ReportToJson(board.Finish(SteadyNow()));
    // Taken before the push below, so the first connection is number 1.
    report["connection"] = reports.size() + 1;
    report["flashFileSystem"] = FlashFileSystemToJson(flash);
    reports.push_back(std::move(report));
    // The whole array is written anew each time, so the file stays one complete JSON document.
    if (options.reportFile) WriteFileAtomically(*options.reportFile, reports.dump(1) + "\n");
  }

  const ServerOptions& options;
  FlashFileSystem& flash;
  FileDescriptor listener;
  nlohmann::json reports = nlohmann::json::array();
  bool stopping = false;
};

}  // namespace

int RunBoardServer(const ServerOptions& options, FlashFileSystem& flash, std::ostream& out,
                   std::ostream& err) {
  try {
    int ends[2];
    if (::pipe(ends) != 0) throw SystemError("pipe");
    FileDescriptor stopRead(ends[0]);
    FileDescriptor stopWrite(ends[1]);
    SetNonBlocking(stopWrite.Get());
    // Set before the handlers are installed, because the handler writes to this descriptor.
    stopPipeWrite = stopWrite.Get();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
      throw SystemError("sigaction");
    }
    ::signal(SIGPIPE, SIG_IGN);  // a client gone is an error of send, not the end of us

    Server server(options, flash);
    server.Listen(out);
    server.Run(stopRead.Get());
    return 0;
  } catch (const std::exception& error) {
    err << "boardsim: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace sim
