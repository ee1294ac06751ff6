#pragma once
// A transcript's events as the decoder reads them: readings from the first
// event on, any number of them side by side, each holding one event at a
// time, so that decoding a transcript of any length takes memory that does
// not grow with it. A reading of a file reads it again; one of a parsed
// transcript walks its events.

#include <cstddef>
#include <functional>
#include <memory>

#include "transcript/transcript_text.h"

namespace check {

class EventReading {
 public:
  virtual ~EventReading() = default;
  // Moves on to the next event: false after the last.
  virtual bool Next() = 0;
  virtual const transcript::Event& Current() const = 0;
  // The current event's line in the file, from 1.
  virtual std::size_t CurrentLine() const = 0;
};

// Begins a new reading from the first event.
using EventReadings = std::function<std::unique_ptr<EventReading>()>;

// The readings of a parsed transcript, which must outlive them.
EventReadings ReadingsOf(const transcript::Transcript& transcript);

}  // namespace check
