#pragma once
// The board of a recorded run, played again (replay_script.h): it answers
// the host's bytes with the recorded board's bytes, drives CTS and hangs up
// as the recorded board did, each so long after the host's doing it follows
// as it was then. Pure: the time is passed in, as to the board model.
//
// The host's data bytes must be the recorded ones, in order; its other
// doings (RTS, flow control, rate, purge) are matched with the recorded ones
// up to the next recorded byte, and those it leaves out count as done with
// the next one it does. A byte other than the recorded one, a byte after the
// last recorded one, or the end of the connection before the last recorded
// byte is a divergence: from then on the board has dropped the line. A
// recording that ends in a hang-up (a cut one, one whose line failed) ends
// at the host's first doing past its last recorded one at the latest: the
// board hangs up before it, so that no race with the hang-up's own time
// decides how the host's run ends.

#include <deque>
#include <optional>
#include <span>
#include <string>

#include "sim/board/board.h"
#include "sim/replay/replay_script.h"

namespace sim {

// Where the host left the recording: the transcript's line of the recorded
// doing, and what came instead ("sent 5A where the recording has 7F").
struct ReplayDivergence {
  std::size_t line = 0;
  std::string what;
};

class ReplayBoard final : public Board {
 public:
  // script must outlive the board. now is the start of the connection.
  ReplayBoard(const ReplayScript& script, Time now);

  void SetHostFormat(const LineFormat& format, Time now) override;
  void SetHandshake(bool on, Time now) override;
  void SetRts(bool active, Time now) override;
  void SendToBoard(std::uint8_t byte, Time now) override;
  bool TakesHostByte(Time) override { return true; }
  std::optional<std::uint8_t> TakeArrived(Time now) override;
  void DropArrived(Time now) override;
  bool Cts(Time now) override;
  std::vector<bool> TakeCtsChanges() override;
  bool Disconnected() const override { return hungUp || divergence.has_value(); }
  std::optional<Time> NextEvent() const override;
  // Also a divergence when recorded bytes of the host are still to come.
  const ConnectionReport& Finish(Time now) override;

  const std::optional<ReplayDivergence>& Divergence() const { return divergence; }

 private:
  struct Due {
    Time at;
    BoardDoing doing;
  };

  // The host does something (before it takes effect).
  void HostActs(Time now);
  // The host did a recorded non-data doing, if one is due before its next byte.
  void Matched(HostAction::Kind kind, std::uint32_t value, Time now);
  // The steps up to and including last are done: what the board did after
  // earlier steps comes now, and after these from now on.
  void Reach(std::size_t last, Time now);
  void Schedule(std::span<const BoardDoing> doings, Time now);
  void Advance(Time now);
  void Diverge(std::size_t line, std::string what);
  std::optional<std::size_t> NextData() const;
  double Ms(Time at) const;

  const ReplayScript& script;
  Time origin;
  std::size_t next = 0;  // the first step not yet done
  std::deque<Due> due;
  std::deque<std::uint8_t> arrived;
  bool cts;
  std::vector<bool> ctsChanges;
  bool hungUp = false;
  std::optional<ReplayDivergence> divergence;
  // Holds the host's settings as last set too (finalHostRate, finalHandshake,
  // finalRts).
  ConnectionReport report;
};

}  // namespace sim
