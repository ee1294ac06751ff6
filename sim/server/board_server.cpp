#include "sim/server/board_server.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "serial/rfc2217/tcp_socket.h"
#include "sim/server/connection_board.h"
#include "sim/server/pty_server.h"
#include "sim/server/served_connections.h"
#include "sim/server/tcp_listener.h"

namespace sim {

namespace {

// The longest the server waits before it looks whether it was told to stop
// (a signal usually ends the wait at once; the console's Ctrl-C on Windows
// does not).
constexpr int STOP_CHECK_MS = 50;
constexpr std::chrono::milliseconds STOP_CHECK{STOP_CHECK_MS};
// While the client's receive buffer is full: how soon the rest is offered again.
constexpr int SEND_RETRY_MS = 1;
// The most of the client's bytes the session takes before its answers are
// handed on: a quarter of the room below which RTS stays active, even with
// every answer escaped.
constexpr std::size_t RECEIVE_SLICE_BYTES = 512;
// How long an ended connection may take to hand the client the board's last bytes.
constexpr int LAST_BYTES_MS = 100;
// What a client that comes while another is served is told before it is
// closed, and how long it may take to close its side (a loader closes at
// once): meanwhile the served connection waits, far less than the 2 s a
// loader's read waits.
constexpr char BUSY_TEXT[] = "boardsim: board busy: serving another connection\r\n";
constexpr int BUSY_CLOSE_MS = 100;

// Writes the file whole or not at all, so that a reader never sees half of it.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& content) {
  std::string why;
  if (!platform::ReplaceRegularFile(path.string(), content, &why))
    throw std::runtime_error("cannot write " + path.string() + ": " + why);
}

std::string UrlHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

class Server {
 public:
  Server(const ServerOptions& options, FlashFileSystem& flash, std::ostream& err)
      : options(options), connections(options, flash, err) {}

  void Listen(std::ostream& out) {
    if (!listener.Listen(options.host, options.port))
      throw std::runtime_error(listener.LastErrorText());
    connections.OpenReport();
    if (options.portFile)
      WriteFileAtomically(*options.portFile, std::to_string(listener.Port()) + "\n");
    url = "rfc2217://" + UrlHost(options.host) + ":" + std::to_string(listener.Port());
    out << url << std::endl;
  }

  void Run() {
    while (!platform::InterruptRequested()) {
      serial::TcpSocket client;
      const TcpListener::AcceptResult accepted = listener.Accept(client, STOP_CHECK_MS);
      if (accepted == TcpListener::AcceptResult::TimedOut) continue;
      if (accepted == TcpListener::AcceptResult::Failed)
        throw std::runtime_error(listener.LastErrorText());
      Serve(client);
      if (options.once) break;
    }
  }

 private:
  void Serve(serial::TcpSocket& client) {
    ConnectionBoard connectionBoard(connections.Next(url + " from " + listener.Peer()),
                                    SteadyNow());
    Board& board = connectionBoard.Line();
    Rfc2217Session session(board, options.quirks, SteadyNow());
    if (options.usbLatencyTimer)
      session.ConnectThroughUsbAdapter(*options.usbLatencyTimer, SteadyNow());
    std::vector<std::uint8_t> received;
    bool open = true;
    Time nextBusyLook = SteadyNow();
    while (open && !board.Disconnected() && !platform::InterruptRequested()) {
      if (SteadyNow() >= nextBusyLook) {
        TurnAwayWaitingClients();
        nextBusyLook = SteadyNow() + STOP_CHECK;
      }
      received.clear();
      switch (ReceiveUntilDue(client, session, received)) {
        case serial::TcpSocket::ReceiveResult::Data:
          if (!ReceiveInSlices(client, session, received)) open = false;
          break;
        case serial::TcpSocket::ReceiveResult::TimedOut: break;
        case serial::TcpSocket::ReceiveResult::Closed:
        case serial::TcpSocket::ReceiveResult::Failed: open = false; break;
      }
      session.Poll(SteadyNow());
      if (!Flush(client, session.Outgoing(), 0)) open = false;
    }
    Flush(client, session.Outgoing(), LAST_BYTES_MS);  // what the board sent before the end
    // A hang-up reads as the end of the connection, never as a reset that
    // the client's unread commands would cause and that could cost it the
    // board's last bytes.
    client.Close(LAST_BYTES_MS);
    connections.End(connectionBoard, session.DroppedForBoard());
  }

  // Clients that came meanwhile learn at once that the board is busy,
  // instead of waiting unanswered in the backlog until they give up.
  void TurnAwayWaitingClients() {
    for (;;) {
      serial::TcpSocket waiting;
      const TcpListener::AcceptResult accepted = listener.Accept(waiting, 0);
      if (accepted == TcpListener::AcceptResult::TimedOut) return;
      if (accepted == TcpListener::AcceptResult::Failed)
        throw std::runtime_error(listener.LastErrorText());
      const std::string text = BUSY_TEXT;
      std::size_t sent = 0;
      // A client gone already is no failure of the server.
      if (waiting.Send(std::vector<std::uint8_t>(text.begin(), text.end()), LAST_BYTES_MS, sent)) {
        // Closing only after the client has closed keeps its unread
        // requests from turning our close into a reset, which could cost
        // it the text.
        waiting.Close(BUSY_CLOSE_MS);
      }
    }
  }

  // Waits for the client's bytes until the session has something to do,
  // and takes what came. Without a deadline the wait is one receive that
  // waits itself. A wait to a deadline (a paced byte, CTS, a busy byte, the
  // USB adapter's tick) is to the microsecond, and receives only when the
  // client sent something meanwhile: a receive's own time-out would end on
  // the kernel's next tick (up to 4 ms late with Linux's 250 Hz), and a
  // sleep would neither hear the client nor save the receive that finds
  // nothing.
  //
  // While the session is congested (a client that does not read its
  // answers) nothing is received: the client's bytes wait in the
  // connection, which holds the client back as a device server's full
  // buffer does, and the server's memory stays bounded.
  static serial::TcpSocket::ReceiveResult ReceiveUntilDue(serial::TcpSocket& client,
                                                          Rfc2217Session& session,
                                                          std::vector<std::uint8_t>& received) {
    if (session.Congested()) {
      // Room comes as the client reads.
      return Flush(client, session.Outgoing(), SEND_RETRY_MS)
                 ? serial::TcpSocket::ReceiveResult::TimedOut
                 : serial::TcpSocket::ReceiveResult::Failed;
    }
    if (!session.Outgoing().empty()) return client.Receive(received, SEND_RETRY_MS);
    const std::optional<Time> next = session.NextEvent();
    if (!next) return client.Receive(received, STOP_CHECK_MS);
    const Duration left = std::min<Duration>(*next - SteadyNow(), STOP_CHECK);
    if (left > Duration::zero()) {
      bool readable = false;
      if (!client.WaitReadable(std::chrono::ceil<std::chrono::microseconds>(left), readable))
        return serial::TcpSocket::ReceiveResult::Failed;
      if (!readable) return serial::TcpSocket::ReceiveResult::TimedOut;
    }
    return client.Receive(received, 0);
  }

  // The client's bytes to the session a slice at a time, each slice's
  // answers handed to the client before the next: a client that reads what
  // comes never finds the server's room full (which drops RTS and holds the
  // board) however much it sent at once. False when the connection failed.
  static bool ReceiveInSlices(serial::TcpSocket& client, Rfc2217Session& session,
                              std::span<const std::uint8_t> received) {
    for (std::size_t at = 0; at < received.size(); at += RECEIVE_SLICE_BYTES) {
      session.Receive(received.subspan(at, std::min(RECEIVE_SLICE_BYTES, received.size() - at)),
                      SteadyNow());
      if (!Flush(client, session.Outgoing(), 0)) return false;
    }
    return true;
  }

  // Hands the client what it takes within waitMs; false when the connection failed.
  static bool Flush(serial::TcpSocket& client, std::vector<std::uint8_t>& outgoing, int waitMs) {
    std::size_t sent = 0;
    const bool ok = client.Send(outgoing, waitMs, sent);
    outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
    return ok;
  }

  const ServerOptions& options;
  ServedConnections connections;
  std::string url;
  TcpListener listener;
};

}  // namespace

std::optional<std::string> OutputOverReplay(const ServerOptions& options) {
  if (!options.replayFile) return std::nullopt;
  const std::optional<platform::FileIdentity> replayed =
      platform::IdentityOfFile(options.replayFile->string());
  if (!replayed) return std::nullopt;
  for (const auto& [option, path] :
       {std::pair{"--transcript", &options.transcriptFile},
        std::pair{"--report", &options.reportFile}, std::pair{"--port-file", &options.portFile}}) {
    if (*path && platform::IdentityOfFile((*path)->string()) == replayed)
      return std::string(option) + " " + (*path)->string() + " is the recording --replay plays (" +
             options.replayFile->string() + "): it would be written over";
  }
  return std::nullopt;
}

int RunBoardServer(const ServerOptions& options, FlashFileSystem& flash, std::ostream& out,
                   std::ostream& err) {
  try {
    platform::WatchForInterrupt();
    if (options.ptyLink) {
      ServedConnections connections(options, flash, err);
      ServePseudoTerminal(*options.ptyLink, options.once, connections, out);
      return 0;
    }
    Server server(options, flash, err);
    server.Listen(out);
    server.Run();
    return 0;
  } catch (const std::exception& error) {
    err << "boardsim: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace sim
