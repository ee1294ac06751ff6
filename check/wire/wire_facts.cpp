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
  // The first fail or hangup, waiting for the event after it (its reason).
  std::optional<transcript::Event> dropEvent;
  std::size_t dropLine = 0;
  bool dropAfterSend = false;
  EventKind previousKind = EventKind::Close;
  const auto resolveDrop = [&](const transcript::Event* next) {
    const std::optional<transcript::LineDrop> drop =
        transcript::LineDropOf(*dropEvent, facts.events - (next != nullptr ? 2 : 1), next);
    facts.lineDrop = LineDropSeen{*drop, dropEvent->micros, dropLine,
                                  dropAfterSend && drop->failedCall == EventKind::Tx};
    dropEvent.reset();
  };
  while (reading.Next()) {
    const transcript::Event& event = reading.Current();
    ++facts.events;
    if (dropEvent) resolveDrop(&event);
    facts.lastLine = reading.CurrentLine();
    facts.closed = event.kind == EventKind::Close;
    facts.endMicros = std::max(facts.endMicros, event.EndMicros());
    if (event.kind == EventKind::Exit) facts.exitCode = event.number;
    if (event.kind == EventKind::Console) console.Add(event);
    if (event.kind == EventKind::State) {
      const std::optional<transcript::LineState> state = transcript::ReadLineState(event);
      if (state && state->rate) facts.lastRate = *state->rate;
    }
    hostSent = hostSent || transcript::SenderOf(side, event.kind) == transcript::Party::Host;
    if (!hostSent) AddToWakeUp(side, event, facts.wakeUp);
    modemLineSeen =
        modemLineSeen || event.kind == EventKind::Rts || event.kind == EventKind::ModemQuery;
    if (!facts.lineDrop && !dropEvent && transcript::LineDropOf(event, facts.events - 1, nullptr)) {
      dropEvent = event;
      dropLine = facts.lastLine;
      dropAfterSend = previousKind == EventKind::Tx && facts.events > 1;
    }
    previousKind = event.kind;
  }
  if (dropEvent) resolveDrop(nullptr);
  facts.wakeUp.wakeUpCaptured = side != transcript::Side::Capture || modemLineSeen;
  facts.consoleLines = console.Lines();
  return facts;
}

}  // namespace check
