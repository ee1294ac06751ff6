#include "check/wire/wire_facts.h"

#include <algorithm>
#include <deque>

#include "transcript/event_fields.h"
#include "transcript/sender.h"

namespace check {

using transcript::EventKind;

namespace {

// A folded console text is repeated up to this many bytes: enough for the
// last lines, never a day of progress marks spelled out.
constexpr std::size_t MAX_FOLDED_CONSOLE_BYTES = 64 * 1024;

// The last lines of all the program printed: its texts one after the other,
// cut at each CR or LF, empty lines left out.
class ConsoleTail {
 public:
  void Add(const transcript::Event& event) {
    Print(event.text);
    const auto repeats = std::min<std::int64_t>(
        event.times - 1, static_cast<std::int64_t>(MAX_FOLDED_CONSOLE_BYTES /
                                                   std::max<std::size_t>(event.text.size(), 1)));
    for (std::int64_t repeat = 0; repeat < repeats; ++repeat) Print(event.text);
  }
  std::vector<std::string> Lines() {
    EndLine();
    return {lines.begin(), lines.end()};
  }

 private:
  void Print(const std::string& text) {
    for (const char c : text) {
      if (c == '\r' || c == '\n') {
        EndLine();
      } else {
        current += c;
      }
    }
  }
  void EndLine() {
    if (current.empty()) return;
    lines.push_back(std::move(current));
    current.clear();
    if (lines.size() > FAULT_CONSOLE_LINES) lines.pop_front();
  }

  std::deque<std::string> lines;
  std::string current;
};

// The wake-up and the CTS wait happen before the host's first byte.
void AddToWakeUp(transcript::Side side, const transcript::Event& event,
                 WireConnection& connection) {
  if (event.kind == EventKind::Rts && event.number == 1 && !connection.wakeUp) {
    connection.wakeUp = event.micros;
  }
  if (!connection.wakeUp) return;
  // A capture shows CTS as the host's looks do.
  if (side != transcript::Side::Board && event.kind == EventKind::ModemQuery) {
    connection.ctsLooks += static_cast<std::size_t>(event.times);
    if (event.number == 1) connection.ctsReady = event.EndMicros();
  }
  // The board's side: the first time it drives CTS active after the pulse.
  if (side == transcript::Side::Board && event.kind == EventKind::Cts && event.number == 1 &&
      !connection.ctsReady) {
    connection.ctsReady = event.micros;
  }
}

}  // namespace

TranscriptFacts ReadFacts(transcript::Side side, EventReading& reading) {
  TranscriptFacts facts;
  ConsoleTail console;
  bool hostSent = false;
  bool modemLineSeen = false;
  bool rtsChanged = false;
  // CTS flow control as the line's settings had it before the last state
  // or state? and after it.
  std::optional<bool> ctsFlowBefore, ctsFlow;
  // The first fail or hangup, waiting for the events after it: a hangup
  // that says the far end went away, and the reason.
  std::optional<transcript::Event> dropEvent;
  std::vector<transcript::Event> afterDrop;
  LineDropSeen dropSeen;
  EventKind previousKind = EventKind::Close;
  const auto resolveDrop = [&] {
    const auto after = [&](std::size_t k) {
      return k < afterDrop.size() ? &afterDrop[k] : nullptr;
    };
    dropSeen.drop = *transcript::LineDropOf(*dropEvent, dropSeen.drop.event, after(0), after(1));
    dropSeen.failedSend = dropSeen.failedSend && dropSeen.drop.failedCall == EventKind::Tx;
    facts.lineDrop = std::move(dropSeen);
    dropEvent.reset();
  };
  while (reading.Next()) {
    const transcript::Event& event = reading.Current();
    ++facts.events;
    if (dropEvent) {
      afterDrop.push_back(event);
      if (afterDrop.size() == 2 || event.kind != EventKind::Hangup) resolveDrop();
    }
    facts.lastLine = reading.CurrentLine();
    facts.closed = event.kind == EventKind::Close;
    facts.endMicros = std::max(facts.endMicros, event.EndMicros());
    if (event.kind == EventKind::Exit) facts.exitCode = event.number;
    if (event.kind == EventKind::Console) console.Add(event);
    if (event.kind == EventKind::State || event.kind == EventKind::StateQuery) {
      const std::optional<transcript::LineState> state = transcript::ReadLineState(event);
      if (event.kind == EventKind::State && state && state->rate) facts.lastRate = *state->rate;
      ctsFlowBefore = ctsFlow;
      if (state && state->ctsFlow) ctsFlow = state->ctsFlow;
    }
    if ((event.kind == EventKind::TimedOut || event.kind == EventKind::Key ||
         event.kind == EventKind::Interrupt) &&
        !facts.ending) {
      facts.ending = RunEnding{event.kind, event.micros, facts.events - 1, facts.lastLine,
                               transcript::ReadTimeOut(event).value_or(transcript::WaitTimeOut{})};
    }
    hostSent = hostSent || transcript::SenderOf(side, event.kind) == transcript::Party::Host;
    if (!hostSent) AddToWakeUp(side, event, facts.wakeUp);
    modemLineSeen =
        modemLineSeen || event.kind == EventKind::Rts || event.kind == EventKind::ModemQuery;
    if (!facts.lineDrop && !dropEvent && transcript::LineDropOf(event, 0, nullptr, nullptr)) {
      dropEvent = event;
      const std::optional<EventKind> call = transcript::FailedCall(event);
      dropSeen = LineDropSeen{};
      dropSeen.drop.event = facts.events - 1;
      dropSeen.micros = event.micros;
      dropSeen.line = facts.lastLine;
      dropSeen.failedSend = previousKind == EventKind::Tx && facts.events > 1;
      dropSeen.beforeWakeUp = !rtsChanged;
      dropSeen.flowControlChange =
          call == EventKind::State && previousKind == EventKind::State && ctsFlow != ctsFlowBefore;
    }
    rtsChanged = rtsChanged || event.kind == EventKind::Rts;
    previousKind = event.kind;
  }
  if (dropEvent) resolveDrop();
  facts.wakeUp.wakeUpCaptured = side != transcript::Side::Capture || modemLineSeen;
  facts.consoleLines = console.Lines();
  return facts;
}

}  // namespace check
