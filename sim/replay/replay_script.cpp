#include "sim/replay/replay_script.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "transcript/event_fields.h"
#include "transcript/line_drop.h"
#include "transcript/sender.h"

namespace sim {

namespace {

using transcript::Event;
using transcript::EventKind;

// A read returns a byte the line's latency after it came: a byte is played
// up to this long before the host read it (never before the host's event
// before the read), so that an echo comes at once and not one latency late.
constexpr std::int64_t READ_LATENCY_MICROS = 1000;
// Bounds that keep an edited or damaged transcript from costing the server
// its memory or its clock arithmetic: no input queue holds more bytes, no
// run waits longer.
constexpr std::int64_t MAX_COUNTED_BYTES = 1 << 16;
constexpr std::int64_t MAX_AFTER_MICROS = 24LL * 3600 * 1'000'000;

// A cut recording says nothing of what came after its last event: the board
// hangs up at the host's next doing past it (replay_board.h), or this long
// after the last event when the host only waits (a read, CTS), so that
// neither comes near the other's time: the loaders' own pauses are 50 ms
// and below, a read waits 2 s.
constexpr std::int64_t CUT_HANGUP_AFTER_MICROS = 1'000'000;

// Builds the script event by event; both sides share how the host's line
// settings become actions and how the board's doings are tied to them.
class ScriptBuilder {
 public:
  explicit ScriptBuilder(const transcript::Transcript& recorded)
      : recorded(recorded), captured(recorded.header.side == transcript::Side::Capture) {}

  // The host's line settings as recorded by a state event.
  std::optional<std::string> State(std::size_t index) {
    const std::optional<transcript::LineState> state =
        transcript::ReadLineState(recorded.events[index]);
    if (!state) return Problem(index, "rate or data bits that are no number");
    if (state->rate) {
      if (*state->rate != currentRate) Act(index, HostAction::Kind::Rate, *state->rate);
      currentRate = *state->rate;
    }
    if (state->ctsFlow) {
      const bool on = *state->ctsFlow;
      if (on != handshake) Act(index, HostAction::Kind::Handshake, on ? 1 : 0);
      handshake = on;
    }
    return std::nullopt;
  }

  void Rts(std::size_t index) {
    const bool level = recorded.events[index].number != 0;
    // With flow control on the server drives RTS itself.
    if (!handshake && level != rts) Act(index, HostAction::Kind::Rts, level ? 1 : 0);
    rts = level;
  }

  void Act(std::size_t index, HostAction::Kind kind, std::uint32_t value,
           std::size_t byteInLine = 0) {
    script.steps.push_back({HostAction{kind, value, recorded.lineNumbers[index], byteInLine}, {}});
    std::int64_t stepMicros = recorded.events[index].micros;
    // A capture's write lays its bytes back to back from its time.
    const std::int64_t frame = kind == HostAction::Kind::Data && captured ? FrameMicros() : 0;
    if (byteInLine > 1) stepMicros += static_cast<std::int64_t>(byteInLine - 1) * frame;
    stepTimes.push_back({stepMicros, stepMicros + frame});
  }

  // A doing of the board at micros on the transcript's clock, after the
  // last action so far. Returns its place, for a byte whose value comes later.
  std::pair<std::size_t, std::size_t> Do(BoardDoing::Kind kind, std::uint8_t value,
                                         std::int64_t micros) {
    // A capture shows when each byte of the host's was whole on the line: a
    // doing of the board's that began before half a frame more had passed
    // answers the host's doings before it. The half frame is what a board
    // takes at least to answer a byte; a line drawn from a recorded run lays
    // frames closer than that where the two ends' clocks disagree.
    std::size_t step = script.steps.size();
    while (captured && step > 0 && stepTimes[step - 1].second + FrameMicros() / 2 > micros) --step;
    const std::int64_t from = step == 0 ? 0 : stepTimes[step - 1].first;
    const std::int64_t after = std::clamp<std::int64_t>(micros - from, 0, MAX_AFTER_MICROS);
    std::vector<BoardDoing>& list = step == 0 ? script.atStart : script.steps[step - 1].then;
    list.push_back({kind, value, std::chrono::microseconds(after)});
    return {step, list.size() - 1};
  }

  BoardDoing& At(std::pair<std::size_t, std::size_t> place) {
    return place.first == 0 ? script.atStart[place.second]
                            : script.steps[place.first - 1].then[place.second];
  }

  std::optional<std::string> Problem(std::size_t index, const std::string& what) {
    return "line " + std::to_string(recorded.lineNumbers[index]) + ": " + what;
  }

  ReplayScript script;  // so far

 private:
  // One frame (10 bits) at the host's rate, before any: the loaders' first.
  std::int64_t FrameMicros() const {
    return 10'000'000 / (currentRate > 0 ? currentRate : std::int64_t{115200});
  }

  const transcript::Transcript& recorded;
  const bool captured;
  std::vector<std::pair<std::int64_t, std::int64_t>> stepTimes;  // each step's from and to
  std::int64_t currentRate = -1;
  bool handshake = false;
  bool rts = false;
};

// When a recording cut after these events hangs up on its own: a while after
// the last of them ended.
std::int64_t CutEnd(const std::vector<Event>& events) {
  return transcript::EndMicrosOf(events) + CUT_HANGUP_AFTER_MICROS;
}

// A call whose doing the board sees: a write, a setting, RTS, a purge.
bool BoardSeesCall(EventKind call) {
  return call == EventKind::Tx || call == EventKind::State || call == EventKind::Rts ||
         call == EventKind::Purge;
}

}  // namespace

// The host's bytes (tx on its side, rx on the board's), RTS, state and
// purges are the actions; the board's bytes, CTS and hang-up its doings. A
// board's transcript says when the board did them; a host's says when the
// host read a byte or looked, and they are read off its reads and looks.
std::variant<ReplayScript, std::string> ScriptOfTranscript(const transcript::Transcript& recorded) {
  ScriptBuilder builder(recorded);
  const std::vector<Event>& events = recorded.events;
  // Only the host's side says when the host read or looked: the board's side
  // and a capture say when the board did what it did.
  const bool hostSide = recorded.header.side == transcript::Side::Host;
  builder.script.rtsLineRecorded = recorded.header.side == transcript::Side::Capture;
  std::deque<std::pair<std::size_t, std::size_t>> counted;  // bytes a look saw, not yet read
  std::uint8_t lastRead = 0;
  bool cts = false, ctsKnown = false;
  std::int64_t activations = 0;
  const auto fillCounted = [&] {
    for (const auto& place : counted) builder.At(place).value = lastRead;
    counted.clear();
  };
  std::int64_t previous = 0;  // when the host's event before this one happened
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& event = events[i];
    // A folded look ends after the first of the events written after it.
    if (i > 0) previous = std::max(previous, events[i - 1].EndMicros());
    if (const std::optional<transcript::LineDrop> drop = transcript::LineDropAt(events, i)) {
      // The board hung up, or the line failed (a server's connection or a
      // native port alike): the board hung up there. A call that the board
      // would have seen failed because the board had hung up before it: the
      // hang-up comes at the host's next doing, however soon or late. A read
      // that failed finds it as a read finds a byte, any other call (a look)
      // as a look does.
      fillCounted();
      if (drop->hungUp)
        builder.Do(BoardDoing::Kind::Hangup, 0, event.micros);
      else if (drop->failedCall && BoardSeesCall(*drop->failedCall))
        builder.script.hangupAtNextHostDoing = true;
      else if (drop->failedCall == EventKind::Rx)
        builder.Do(BoardDoing::Kind::Hangup, 0,
                   std::max(previous, event.micros - READ_LATENCY_MICROS));
      else
        builder.Do(BoardDoing::Kind::Hangup, 0, previous);
      return std::move(builder.script);
    }
    switch (event.kind) {
      case EventKind::Tx:
      case EventKind::Rx:
        if (transcript::SenderOf(recorded.header.side, event.kind) == transcript::Party::Host) {
          if (transcript::CallFailed(events, i)) break;  // the board never saw what it did
          for (std::size_t k = 0; k < event.bytes.size(); ++k)
            builder.Act(i, HostAction::Kind::Data, event.bytes[k], k + 1);
        } else if (!hostSide) {
          for (const std::uint8_t byte : event.bytes)
            builder.Do(BoardDoing::Kind::Byte, byte, event.micros);
        } else {
          for (const std::uint8_t byte : event.bytes) {
            if (counted.empty()) {
              builder.Do(BoardDoing::Kind::Byte, byte,
                         std::max(previous, event.micros - READ_LATENCY_MICROS));
            } else {
              builder.At(counted.front()).value = byte;
              counted.pop_front();
            }
            lastRead = byte;
          }
        }
        break;
      case EventKind::Rts:
        if (!transcript::CallFailed(events, i)) builder.Rts(i);
        break;
      case EventKind::State:
        if (transcript::CallFailed(events, i)) break;
        if (auto problem = builder.State(i)) return *problem;
        break;
      case EventKind::Purge:
        fillCounted();
        if (!transcript::CallFailed(events, i)) builder.Act(i, HostAction::Kind::Purge, 0);
        break;
      case EventKind::CountQuery:
        while (static_cast<std::int64_t>(counted.size()) <
               std::min(event.number, MAX_COUNTED_BYTES))
          counted.push_back(builder.Do(BoardDoing::Kind::Byte, 0, previous));
        break;
      case EventKind::ModemQuery: {
        const bool level = event.number != 0;
        if (!ctsKnown) {
          // The first look finds the level the board had from the start.
          builder.script.ctsAtStart = level;
        } else if (level != cts) {
          // A capture's look is the edge itself.
          builder.Do(BoardDoing::Kind::Cts, level ? 1 : 0, hostSide ? previous : event.micros);
          if (level) ++activations;
        }
        cts = level;
        ctsKnown = true;
        break;
      }
      case EventKind::CtsReportsQuery:
        // A rise the looks missed: a short drop, or a rise between two looks.
        // One is played for any number of them: the loaders only ask whether
        // there was one.
        if (event.number > activations) {
          if (cts) builder.Do(BoardDoing::Kind::Cts, 0, previous);
          builder.Do(BoardDoing::Kind::Cts, 1, previous);
          cts = ctsKnown = true;
          activations = event.number;
        }
        break;
      case EventKind::Cts:
        // The board's side: its CTS as it drove it.
        if (event.micros == 0 && builder.script.steps.empty() && builder.script.atStart.empty())
          builder.script.ctsAtStart = event.number != 0;
        else
          builder.Do(BoardDoing::Kind::Cts, event.number != 0 ? 1 : 0, event.micros);
        break;
      case EventKind::FramingError:
        // A capture's damaged frame: played as the byte it read as (the
        // line carries no framing errors), a glitch without one not at all.
        if (event.bytes.empty()) break;
        if (event.text == transcript::LINE_NAME_HOST)
          builder.Act(i, HostAction::Kind::Data, event.bytes.front(), 1);
        else
          builder.Do(BoardDoing::Kind::Byte, event.bytes.front(), event.micros);
        break;
      case EventKind::Close: fillCounted(); return std::move(builder.script);
      default: break;  // the host's own business: its console, time-outs, settings read
    }
  }
  fillCounted();
  builder.Do(BoardDoing::Kind::Hangup, 0, CutEnd(events));
  return std::move(builder.script);
}

}  // namespace sim
