/*
 * Lets the decoder walk a parsed transcript: each call of the function returned by ReadingsOf
 * makes a new walker with its own position, and all of them refer to the one transcript without
 * copying it.
 */
#include "check/wire/wire_events.h"

namespace check {

namespace {

class ParsedReading : public EventReading {
 public:
  explicit ParsedReading(const transcript::Transcript& transcript) : transcript(transcript) {}
  bool Next() override {
    if (next >= transcript.events.size()) return false;
    current = next++;
    return true;
  }
  // Valid only after a Next that returned true: an empty transcript has no event 0.
  const transcript::Event& Current() const override { return transcript.events[current]; }
  // Gives 0 where the transcript holds no line number for the event.
  std::size_t CurrentLine() const override {
    return current < transcript.lineNumbers.size() ? transcript.lineNumbers[current] : 0;
  }

 private:
  const transcript::Transcript& transcript;
  std::size_t next = 0;
  std::size_t current = 0;
};

}  // namespace

EventReadings ReadingsOf(const transcript::Transcript& transcript) {
  return [&transcript] { return std::make_unique<ParsedReading>(transcript); };
}

}  // namespace check
