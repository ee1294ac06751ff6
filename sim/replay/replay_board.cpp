/*
 * Plays a script from two sides: next walks the host's recorded steps, while due holds the board's
 * doings still to come, in time order. A call first runs what is due through Advance, which fills
 * arrived, moves CTS or hangs up. A host doing that fits the recording then goes to Reach, which
 * moves next on and schedules the doings that follow it. After a hang-up or a divergence neither
 * side moves any more.
 */
#include "sim/replay/replay_board.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sim {

namespace {

std::string Hex(std::uint32_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte & 0xFF));
  return text;
}

}  // namespace

ReplayBoard::ReplayBoard(const ReplayScript& script, Time now)
    : script(script), origin(now), cts(script.ctsAtStart) {
  Schedule(script.AtStart(), now);
  // Doings recorded with no delay take effect before the first call.
  Advance(now);
}

void ReplayBoard::SetHostFormat(const LineFormat& format, Time now) {
  // The session's first format is a fresh port's, no doing of the host.
  if (report.finalHostRate != 0)
    HostActs(now);
  else
    Advance(now);
  // Only the rate is compared with the recording; a change of framing alone passes without a
  // match.
  if (format.rate == report.finalHostRate) return;
  report.finalHostRate = format.rate;
  Matched(HostAction::Kind::Rate, format.rate, now);
}

void ReplayBoard::SetHandshake(bool on, Time now) {
  HostActs(now);
  if (on == report.finalHandshake) return;
  report.finalHandshake = on;
  Matched(HostAction::Kind::Handshake, on ? 1 : 0, now);
}

void ReplayBoard::SetRts(bool active, Time now) {
  // With flow control on the server drives RTS itself, as the recorded one did.
  if (report.finalHandshake)
    Advance(now);
  else
    HostActs(now);
  if (active == report.finalRts) return;
  report.finalRts = active;
  if (report.budget.Take(ReportBudget::PER_ITEM)) report.rtsEdges.push_back({Ms(now), active});
  // While flow control is on, an RTS change is looked for only if the script has the RTS line
  // itself; otherwise there is no step it could match.
  if (!report.finalHandshake || script.rtsLineRecorded)
    Matched(HostAction::Kind::Rts, active ? 1 : 0, now);
}

void ReplayBoard::SendToBoard(std::uint8_t byte, Time now) {
  HostActs(now);
  // Checked after HostActs, which may itself have hung up just before this byte; such a byte
  // counts as ignored.
  if (Disconnected()) {
    ++report.ignoredFromHost;
    return;
  }
  ++report.bytesFromHost;
  if (report.budget.Take(ReportBudget::PER_BYTE)) report.fromHost.push_back(byte);
  // Looks past RTS, rate and other non-data steps: the host may leave them out, and Reach then
  // counts them as done.
  const std::optional<std::size_t> expected = NextData();
  if (!expected) {
    // A recording without a doing of the host is named by its header's line.
    const std::size_t line = script.Steps() == 0 ? 1 : script.Action(script.Steps() - 1).line;
    Diverge(line, "sent " + Hex(byte) + " after the last byte of the recording");
    return;
  }
  const HostAction action = script.Action(*expected);
  if (action.value != byte) {
    std::string what = "sent " + Hex(byte) + " where the recording has " + Hex(action.value);
    if (action.byteInLine > 1)
      what += " (byte " + std::to_string(action.byteInLine) + " of its tx)";
    Diverge(action.line, what);
    return;
  }
  Reach(*expected, now);
}

std::optional<std::uint8_t> ReplayBoard::TakeArrived(Time now) {
  Advance(now);
  if (arrived.empty()) return std::nullopt;
  const std::uint8_t byte = arrived.front();
  arrived.pop_front();
  ++report.bytesToHost;
  if (report.budget.Take(ReportBudget::PER_BYTE)) report.toHost.push_back(byte);
  return byte;
}

void ReplayBoard::DropArrived(Time now) {
  HostActs(now);
  // Comes before the clear because a match can bring bytes still due into arrived, and the purge
  // must drop those too.
  Matched(HostAction::Kind::Purge, 0, now);
  arrived.clear();
}

bool ReplayBoard::Cts(Time now) {
  Advance(now);
  return cts;
}

std::vector<bool> ReplayBoard::TakeCtsChanges() { return std::exchange(ctsChanges, {}); }

std::optional<Time> ReplayBoard::NextEvent() const {
  if (due.empty() || Disconnected()) return std::nullopt;
  return due.front().at;
}

const ConnectionReport& ReplayBoard::Finish(Time now) {
  Advance(now);
  if (!Disconnected()) {
    // Only missing data bytes make a divergence; other steps left over at the end do not.
    if (const std::optional<std::size_t> expected = NextData()) {
      const HostAction action = script.Action(*expected);
      Diverge(action.line,
              "the connection ended where the recording has the host send " + Hex(action.value));
    }
  }
  report.disconnected = hungUp;
  return report;
}

void ReplayBoard::HostActs(Time now) {
  Advance(now);
  if (next < script.Steps() || Disconnected()) return;
  const bool hangupDue = std::any_of(due.begin(), due.end(), [](const Due& pending) {
    return pending.doing.kind == BoardDoing::Kind::Hangup;
  });
  if (!hangupDue && !script.hangupAtNextHostDoing) return;
  // Past the recorded host's last doing the recorded board had done all it
  // did before it hung up: the hang-up comes before the host goes on,
  // however soon it does.
  for (Due& pending : due) pending.at = std::min(pending.at, now);
  Advance(now);
  // Needed for hangupAtNextHostDoing, where due may hold no hang-up for Advance to play.
  hungUp = true;
}

void ReplayBoard::Matched(HostAction::Kind kind, std::uint32_t value, Time now) {
  if (Disconnected()) return;
  // With a rate step, an RTS step and then a byte ahead, a matching RTS reaches the second step
  // and takes the rate step as done. A doing with no match before the byte is passed over without
  // a divergence.
  for (std::size_t i = next; i < script.Steps(); ++i) {
    const HostAction action = script.Action(i);
    if (action.kind == HostAction::Kind::Data) return;
    if (action.kind == kind && action.value == value) {
      Reach(i, now);
      return;
    }
  }
}

void ReplayBoard::Reach(std::size_t last, Time now) {
  // The recorded board did all this before the host's doing: it comes now.
  for (Due& pending : due) pending.at = std::min(pending.at, now);
  Advance(now);
  // Steps skipped on the way have their doings scheduled as well, counted from now, so no recorded
  // answer is lost.
  for (; next <= last; ++next) Schedule(script.DoingsAfter(next), now);
  Advance(now);
}

void ReplayBoard::Schedule(std::span<const BoardDoing> doings, Time now) {
  for (const BoardDoing& doing : doings) {
    // Kept in order: a doing never comes before one recorded ahead of it.
    const Time at = std::max(now + doing.after, due.empty() ? now : due.back().at);
    due.push_back({at, doing});
  }
}

void ReplayBoard::Advance(Time now) {
  // A hang-up ends the loop at once, so doings queued behind it are never played.
  while (!due.empty() && due.front().at <= now && !Disconnected()) {
    const BoardDoing doing = due.front().doing;
    const Time at = due.front().at;
    due.pop_front();
    switch (doing.kind) {
      case BoardDoing::Kind::Byte: arrived.push_back(doing.value); break;
      case BoardDoing::Kind::Cts:
        if ((doing.value != 0) == cts) break;
        cts = doing.value != 0;
        ctsChanges.push_back(cts);
        // Stamped with the time the edge was due, which may lie before the call that plays it.
        if (report.budget.Take(ReportBudget::PER_ITEM)) report.ctsEdges.push_back({Ms(at), cts});
        break;
      case BoardDoing::Kind::Hangup: hungUp = true; break;
    }
  }
}

// Callers check Disconnected first, so the first divergence is the one that stays.
void ReplayBoard::Diverge(std::size_t line, std::string what) {
  divergence = ReplayDivergence{line, std::move(what)};
}

std::optional<std::size_t> ReplayBoard::NextData() const {
  for (std::size_t i = next; i < script.Steps(); ++i) {
    if (script.Action(i).kind == HostAction::Kind::Data) return i;
  }
  return std::nullopt;
}

double ReplayBoard::Ms(Time at) const {
  return std::chrono::duration<double, std::milli>(at - origin).count();
}

}  // namespace sim
