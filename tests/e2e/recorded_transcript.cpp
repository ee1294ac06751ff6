/*
 * Turns a transcript file from a test's scratch directory into plain values that tests can
 * compare. ParsedTranscript comes first, and the other functions take its result without changing
 * it. A folded event holds one text, a count and its first and last times; AllConsoleText and
 * Unfolded repeat it by that count.
 */
#include "tests/e2e/recorded_transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

transcript::Transcript ParsedTranscript(const ScratchDirectory& scratch, const std::string& name) {
  const auto read = transcript::ParseTranscript(scratch.ReadFile(name));
  if (const auto* error = std::get_if<transcript::TranscriptError>(&read)) {
    ADD_FAILURE() << name << " line " << error->line << ": " << error->message;
    return {};
  }
  return std::get<transcript::Transcript>(read);
}

std::vector<std::uint8_t> AllBytes(const transcript::Transcript& recorded,
                                   transcript::EventKind kind) {
  std::vector<std::uint8_t> all;
  for (const transcript::Event& event : recorded.events) {
    if (event.kind == kind) all.insert(all.end(), event.bytes.begin(), event.bytes.end());
  }
  return all;
}

std::string AllConsoleText(const transcript::Transcript& recorded) {
  std::string all;
  for (const transcript::Event& event : recorded.events) {
    if (event.kind != transcript::EventKind::Console) continue;
    for (std::int64_t time = 0; time < event.times; ++time) all += event.text;
  }
  return all;
}

transcript::Transcript Unfolded(const transcript::Transcript& recorded) {
  transcript::Transcript unfolded{recorded.header, {}, {}};
  for (const transcript::Event& event : recorded.events) {
    transcript::Event one = event;
    one.times = 1;
    one.lastMicros = 0;
    for (std::int64_t time = 0; time < event.times; ++time) {
      // The copies run from micros to lastMicros: 100 to 400 with times 4 gives 100, 200, 300 and
      // 400. A single event keeps its own time, which also keeps the divisor above zero.
      if (event.times > 1)
        one.micros = event.micros + (event.lastMicros - event.micros) * time / (event.times - 1);
      unfolded.events.push_back(one);
    }
  }
  // Spans of folded events can overlap, so the copies need sorting; a stable sort keeps equal
  // times in recorded order.
  std::stable_sort(unfolded.events.begin(), unfolded.events.end(),
                   [](const auto& a, const auto& b) { return a.micros < b.micros; });
  for (std::size_t line = 0; line < unfolded.events.size(); ++line)
    unfolded.lineNumbers.push_back(line + 2);
  return unfolded;
}
