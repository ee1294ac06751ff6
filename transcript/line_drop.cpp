/*
 * Finds where the line ended from the order of the events: FirstLineDrop walks the transcript,
 * LineDropAt fetches up to two following events, and LineDropOf judges from those alone.
 */
#include "transcript/line_drop.h"

namespace transcript {

std::optional<EventKind> FailedCall(const Event& event) {
  if (event.kind != EventKind::Fail) return std::nullopt;
  return KindNamed(event.text);
}

bool CallFailed(const std::vector<Event>& events, std::size_t index) {
  // The bounds test must come first. An empty FailedCall equals no kind, so a next event that is
  // no fail, or names an unknown call, gives false.
  return index + 1 < events.size() && FailedCall(events[index + 1]) == events[index].kind;
}

std::optional<LineDrop> LineDropAt(const std::vector<Event>& events, std::size_t index) {
  const auto after = [&](std::size_t steps) {
    return index + steps < events.size() ? &events[index + steps] : nullptr;
  };
  return LineDropOf(events[index], index, after(1), after(2));
}

std::optional<LineDrop> LineDropOf(const Event& event, std::size_t index, const Event* next,
                                   const Event* afterNext) {
  if (event.kind == EventKind::Hangup) return LineDrop{index, true, std::nullopt, 0, std::nullopt};
  if (event.kind != EventKind::Fail) return std::nullopt;
  LineDrop drop{index, false, FailedCall(event), event.number, std::nullopt};
  // In fail, hangup, reason the reason stands one step further on, so next moves past the hangup;
  // in fail, reason it is read directly.
  if (next != nullptr && next->kind == EventKind::Hangup) {
    drop.farEndGone = true;
    next = afterNext;
  }
  if (next != nullptr && next->kind == EventKind::Reason) drop.reason = next->text;
  return drop;
}

std::optional<LineDrop> FirstLineDrop(const Transcript& transcript) {
  for (std::size_t index = 0; index < transcript.events.size(); ++index) {
    if (std::optional<LineDrop> drop = LineDropAt(transcript.events, index)) return drop;
  }
  return std::nullopt;
}

}  // namespace transcript
