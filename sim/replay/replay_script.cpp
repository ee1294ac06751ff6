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
  explicit ScriptBuilder(transcript::Side side) : captured(side == transcript::Side::Capture) {}

  // The host's line settings as recorded by a state event.
  std::optional<std::string> State(const Event& event, std::size_t line) {
    const std::optional<transcript::LineState> state = transcript::ReadLineState(event);
    if (!state) return Problem(line, "rate or data bits that are no number");
    if (state->rate) {
      if (*state->rate != currentRate)
        Act(event, line, HostAction::Kind::Rate, static_cast<std::uint32_t>(*state->rate));
      currentRate = *state->rate;
    }
    if (state->ctsFlow) {
      const bool on = *state->ctsFlow;
      if (on != handshake) Act(event, line, HostAction::Kind::Handshake, on ? 1 : 0);
      handshake = on;
    }
    return std::nullopt;
  }

  void Rts(const Event& event, std::size_t line) {
    const bool level = event.number != 0;
    // With flow control on the server drives RTS itself.
    if (!handshake && level != rts) Act(event, line, HostAction::Kind::Rts, level ? 1 : 0);
    rts = level;
  }

  void Act(const Event& event, std::size_t line, HostAction::Kind kind, std::uint32_t value,
           std::size_t byteInLine = 0) {
    script.AddAction(HostAction{kind, value, line, byteInLine});
    lastActionMicros = event.micros;
    if (!captured) return;
    std::int64_t stepMicros = event.micros;
    // A capture's write lays its bytes back to back from its time.
    const std::int64_t frame = kind == HostAction::Kind::Data ? FrameMicros() : 0;
    if (byteInLine > 1) stepMicros += static_cast<std::int64_t>(byteInLine - 1) * frame;
    stepTimes.push_back({stepMicros, stepMicros + frame});
  }

  // A doing of the board at micros on the transcript's clock, after the
  // last action so far. Returns its place, for a byte whose value comes later.
  std::size_t Do(BoardDoing::Kind kind, std::uint8_t value, std::int64_t micros) {
    // A capture shows when each byte of the host's was whole on the line: a
    // doing of the board's that began before its last bit answers the
    // host's doings before it. A board has the byte once it has sampled
    // the stop bit, and a line drawn from a recorded run (c6xcheck vcd)
    // begins an answer after the stop bit of what it answers, however soon
    // the recorded board answered.
    std::size_t step = script.Steps();
    while (captured && step > 0 && stepTimes[step - 1].second - FrameMicros() / 10 > micros) --step;
    std::int64_t from = 0;
    if (step > 0) from = captured ? stepTimes[step - 1].first : lastActionMicros;
    const std::int64_t after = std::clamp<std::int64_t>(micros - from, 0, MAX_AFTER_MICROS);
    return script.AddDoing(step, {kind, value, std::chrono::microseconds(after)});
  }

  static std::optional<std::string> Problem(std::size_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
  }

  ReplayScript script;  // so far

 private:
  // One frame (10 bits) at the host's rate, before any: the loaders' first.
  std::int64_t FrameMicros() const {
    return 10'000'000 / (currentRate > 0 ? currentRate : std::int64_t{115200});
  }

  const bool captured;
  // A capture's steps: each one's from and to, for the doings that answer
  // earlier ones.
  std::vector<std::pair<std::int64_t, std::int64_t>> stepTimes;
  std::int64_t lastActionMicros = 0;  // the time of the event of the last action
  std::int64_t currentRate = -1;
  bool handshake = false;
  bool rts = false;
};

// A call whose doing the board sees: a write, a setting, RTS, a purge.
bool BoardSeesCall(EventKind call) {
  return call == EventKind::Tx || call == EventKind::State || call == EventKind::Rts ||
         call == EventKind::Purge;
}

// The events of a transcript in memory, as a reader gives those of a file.
class EventsInMemory {
 public:
  explicit EventsInMemory(const transcript::Transcript& recorded) : recorded(recorded) {}
  bool Next() { return ++index <= recorded.events.size(); }
  const Event& Current() const { return recorded.events[index - 1]; }
  std::size_t CurrentLine() const { return recorded.lineNumbers[index - 1]; }

 private:
  const transcript::Transcript& recorded;
  std::size_t index = 0;
};

// Events one at a time with the one after each: whether a call failed and
// why the line dropped are told by the event that follows.
template <typename Events>
class EventWindow {
 public:
  explicit EventWindow(Events& events) : events(events) { ahead = events.Next(); }

  bool Next() {
    if (!ahead) return false;
    current = events.Current();
    line = events.CurrentLine();
    ahead = events.Next();
    return true;
  }
  const Event& Current() const { return current; }
  std::size_t CurrentLine() const { return line; }
  const Event* After() const { return ahead ? &events.Current() : nullptr; }
  // True when the current event's call failed: the next event says so.
  bool CallFailed() const {
    return ahead && transcript::FailedCall(events.Current()) == current.kind;
  }

 private:
  Events& events;
  Event current;
  std::size_t line = 0;
  bool ahead = false;
};

// The host's bytes (tx on its side, rx on the board's), RTS, state and
// purges are the actions; the board's bytes, CTS and hang-up its doings. A
// board's transcript says when the board did them; a host's says when the
// host read a byte or looked, and they are read off its reads and looks.
template <typename Events>
std::variant<ReplayScript, std::string> ScriptOf(transcript::Side side, Events& events) {
  ScriptBuilder builder(side);
  EventWindow<Events> window(events);
  // Only the host's side says when the host read or looked: the board's side
  // and a capture say when the board did what it did.
  const bool hostSide = side == transcript::Side::Host;
  builder.script.rtsLineRecorded = side == transcript::Side::Capture;
  std::deque<std::size_t> counted;  // places of the bytes a look saw, not yet read
  std::uint8_t lastRead = 0;
  bool cts = false, ctsKnown = false;
  std::int64_t activations = 0;
  const auto fillCounted = [&] {
    for (const std::size_t place : counted) builder.script.DoingAt(place).value = lastRead;
    counted.clear();
  };
  std::int64_t previous = 0;  // when the host's event before this one happened
  std::int64_t end = 0;       // where the events so far ended
  std::size_t index = 0;
  while (window.Next()) {
    const Event& event = window.Current();
    const std::size_t line = window.CurrentLine();
    // A folded look ends after the first of the events written after it.
    previous = end;
    end = std::max(end, event.EndMicros());
    // Which call failed is all the replay asks of a drop: its reason, which
    // may come two events on, is not looked for.
    if (const std::optional<transcript::LineDrop> drop =
            transcript::LineDropOf(event, index++, window.After(), nullptr)) {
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
        if (transcript::SenderOf(side, event.kind) == transcript::Party::Host) {
          if (window.CallFailed()) break;  // the board never saw what it did
          for (std::size_t k = 0; k < event.bytes.size(); ++k)
            builder.Act(event, line, HostAction::Kind::Data, event.bytes[k], k + 1);
        } else if (!hostSide) {
          for (const std::uint8_t byte : event.bytes)
            builder.Do(BoardDoing::Kind::Byte, byte, event.micros);
        } else {
          for (const std::uint8_t byte : event.bytes) {
            if (counted.empty()) {
              builder.Do(BoardDoing::Kind::Byte, byte,
                         std::max(previous, event.micros - READ_LATENCY_MICROS));
            } else {
              builder.script.DoingAt(counted.front()).value = byte;
              counted.pop_front();
            }
            lastRead = byte;
          }
        }
        break;
      case EventKind::Rts:
        if (!window.CallFailed()) builder.Rts(event, line);
        break;
      case EventKind::State:
        if (window.CallFailed()) break;
        if (auto problem = builder.State(event, line)) return *problem;
        break;
      case EventKind::Purge:
        fillCounted();
        if (!window.CallFailed()) builder.Act(event, line, HostAction::Kind::Purge, 0);
        break;
      case EventKind::CountQuery:
        // Only the host looks; its doings are all at the end of the script,
        // so that the places kept stay where they are.
        if (!hostSide) break;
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
        if (event.micros == 0 && builder.script.Steps() == 0 && builder.script.AtStart().empty())
          builder.script.ctsAtStart = event.number != 0;
        else
          builder.Do(BoardDoing::Kind::Cts, event.number != 0 ? 1 : 0, event.micros);
        break;
      case EventKind::FramingError:
        // A capture's damaged frame: played as the byte it read as (the
        // line carries no framing errors), a glitch without one not at all.
        if (event.bytes.empty()) break;
        if (event.text == transcript::LINE_NAME_HOST)
          builder.Act(event, line, HostAction::Kind::Data, event.bytes.front(), 1);
        else
          builder.Do(BoardDoing::Kind::Byte, event.bytes.front(), event.micros);
        break;
      case EventKind::Close: fillCounted(); return std::move(builder.script);
      default: break;  // the host's own business: its console, time-outs, settings read
    }
  }
  fillCounted();
  // A cut recording hangs up on its own a while after its last event ended.
  builder.Do(BoardDoing::Kind::Hangup, 0, end + CUT_HANGUP_AFTER_MICROS);
  return std::move(builder.script);
}

}  // namespace

HostAction ReplayScript::Action(std::size_t step) const {
  // The event the step came from: the last that began at or before it.
  const auto after = std::upper_bound(
      events.begin(), events.end(), step,
      [](std::size_t wanted, const EventSteps& steps) { return wanted < steps.firstStep; });
  const EventSteps& of = *(after - 1);
  return HostAction{kinds[step], values[step], of.line,
                    of.data ? step - of.firstStep + 1 : std::size_t{0}};
}

std::span<const BoardDoing> ReplayScript::AtStart() const {
  return std::span(doings).first(firstDoings.empty() ? doings.size() : firstDoings.front());
}

std::span<const BoardDoing> ReplayScript::DoingsAfter(std::size_t step) const {
  const std::size_t last = step + 1 < Steps() ? firstDoings[step + 1] : doings.size();
  return std::span(doings).subspan(firstDoings[step], last - firstDoings[step]);
}

void ReplayScript::AddAction(const HostAction& action) {
  const std::size_t step = Steps();
  // A step that goes on its event's bytes keeps the event's line.
  if (events.empty() || events.back().line != action.line || action.byteInLine <= 1)
    events.push_back({static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(action.line),
                      action.byteInLine > 0});
  kinds.push_back(action.kind);
  values.push_back(action.value);
  firstDoings.push_back(static_cast<std::uint32_t>(doings.size()));
}

std::size_t ReplayScript::AddDoing(std::size_t stepsBefore, const BoardDoing& doing) {
  if (stepsBefore == Steps()) {
    doings.push_back(doing);
    return doings.size() - 1;
  }
  // Among earlier steps' (a capture's answer to a byte before the last):
  // before the next step's, which move one on.
  const std::size_t place = firstDoings[stepsBefore];
  doings.insert(doings.begin() + static_cast<std::ptrdiff_t>(place), doing);
  for (std::size_t step = stepsBefore; step < Steps(); ++step) ++firstDoings[step];
  return place;
}

std::variant<ReplayScript, std::string> ScriptOfTranscript(const transcript::Transcript& recorded) {
  EventsInMemory events(recorded);
  return ScriptOf(recorded.header.side, events);
}

std::variant<ReplayScript, std::string> ScriptOfReading(transcript::TranscriptReader& reading) {
  return ScriptOf(reading.TheHeader().side, reading);
}

}  // namespace sim
