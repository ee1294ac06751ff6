#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/interrupt.h"
#include "sim/server/modem_channel.h"
#include "sim/server/modem_channel_protocol.h"
#include "sim/server/pseudo_terminal.h"
#include "sim/server/pty_server.h"
#include "sim/server/pty_session.h"

namespace sim {

namespace {

// The longest a wait lasts before the server looks whether it was told to
// stop (a signal usually ends the wait at once).
constexpr Duration STOP_CHECK = std::chrono::milliseconds(50);

// Waits on waits until the time given has passed or one of them stirs.
void Wait(std::vector<pollfd>& waits, Duration most) {
  const auto left = std::max<Duration>(most, Duration::zero());
  const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                         static_cast<long>(left.count() % 1'000'000'000)};
  if (ppoll(waits.data(), waits.size(), &timeout, nullptr) < 0 && errno != EINTR)
    throw std::system_error(errno, std::generic_category(), "poll");
}

// Removes the link at the end, as long as it is a link.
class LinkRemoval {
 public:
  explicit LinkRemoval(std::filesystem::path link) : link(std::move(link)) {}
  ~LinkRemoval() {
    std::error_code unknown;
    if (std::filesystem::is_symlink(link, unknown)) std::filesystem::remove(link, unknown);
  }
  LinkRemoval(const LinkRemoval&) = delete;
  LinkRemoval& operator=(const LinkRemoval&) = delete;

 private:
  std::filesystem::path link;
};

class PtyServer {
 public:
  PtyServer(const std::filesystem::path& link, ServedConnections& connections)
      : link(link), connections(connections), channel(link.string() + MODEM_CHANNEL_SUFFIX) {}

  void Run(bool once, std::ostream& out) {
    connections.OpenReport();
    pty.emplace(link);
    const LinkRemoval removal(link);
    out << link.string() << std::endl;
    while (WaitForLoader()) {
      Serve(!once);
      if (once) break;
    }
  }

 private:
  // Waits until a loader shows itself; false when told to stop first.
  bool WaitForLoader() {
    while (!platform::InterruptRequested()) {
      std::vector<pollfd> waits{{pty->NearEnd(), POLLIN, 0}};
      channel.AddToPoll(waits);
      Wait(waits, STOP_CHECK);
      if (waits[0].revents != 0 || channel.Stirred(waits)) return true;
    }
    return false;
  }

  // Serves one connection; another: a fresh pseudo-terminal waits for the
  // next one before this one's report is written.
  void Serve(bool another) {
    ConnectionBoard connectionBoard(connections.Next(link.string() + " (" + pty->FarEnd() + ")"),
                                    SteadyNow());
    Board& board = connectionBoard.Line();
    PtySession session(board, pty->HostSettings(), SteadyNow());
    bool hungUp = false;
    const auto answer = [&](std::uint8_t kind, std::uint8_t lines) {
      hungUp = TakeHostBytes(session) || hungUp;
      session.SetHostSettings(pty->HostSettings(), SteadyNow());
      return session.ModemRequest(kind, lines, SteadyNow());
    };
    while (!hungUp && !board.Disconnected() && !platform::InterruptRequested()) {
      const bool wantsBytes = session.HostBytesWanted(SteadyNow()) > 0;
      std::vector<pollfd> waits{{pty->NearEnd(),
                                 static_cast<short>((wantsBytes ? POLLIN : 0) |
                                                    (session.Outgoing().empty() ? 0 : POLLOUT)),
                                 0}};
      channel.AddToPoll(waits);
      const std::optional<Time> next = session.NextEvent();
      Wait(waits, next ? std::min(*next - SteadyNow(), STOP_CHECK) : STOP_CHECK);
      session.SetHostSettings(pty->HostSettings(), SteadyNow());
      channel.Serve(answer);
      // A host gone while its bytes wait for CTS: they are lost with it.
      if ((waits[0].revents & POLLHUP) != 0 && !wantsBytes) hungUp = true;
      hungUp = TakeHostBytes(session) || hungUp;
      session.Poll(SteadyNow());
      if (!pty->Write(session.Outgoing())) hungUp = true;
    }
    // The settings the loader left, and what the board sent before the end.
    session.SetHostSettings(pty->HostSettings(), SteadyNow());
    (void)pty->Write(session.Outgoing());
    channel.DropClient();
    pty.reset();
    if (another && !platform::InterruptRequested()) pty.emplace(link);
    connections.End(connectionBoard, 0);
  }

  // Hands the session the host's bytes that are there, as many as it
  // takes; true when every loader has closed the far end.
  bool TakeHostBytes(PtySession& session) {
    for (;;) {
      const std::size_t wanted = session.HostBytesWanted(SteadyNow());
      if (wanted == 0) return false;
      std::vector<std::uint8_t> bytes;
      switch (pty->Read(wanted, bytes)) {
        case PseudoTerminal::ReadResult::Data: session.Receive(bytes, SteadyNow()); break;
        case PseudoTerminal::ReadResult::Nothing: return false;
        case PseudoTerminal::ReadResult::HungUp: return true;
      }
    }
  }

  const std::filesystem::path& link;
  ServedConnections& connections;
  ModemChannel channel;
  std::optional<PseudoTerminal> pty;
};

}  // namespace

void ServePseudoTerminal(const std::filesystem::path& link, bool once,
                         ServedConnections& connections, std::ostream& out) {
  PtyServer(link, connections).Run(once, out);
}

}  // namespace sim
