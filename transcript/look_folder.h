#pragma once
// Folds the repeats of a long wait (doc/wire-transcript.md): identical looks
// of one kind in a row (cts?, count?, cts-reports?) become one event that
// carries their number and the time of the last, and so does the same
// console text printed again while they fold (the CTS wait's progress). A
// day of waiting then costs a few kilobytes, where it cost one line per look.
//
// Looks of different kinds that take turns fold side by side; anything else,
// or a look with a new answer, ends the folds. What the folds held is
// written in the order it began, each event with the time of its first.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "transcript/transcript_event.h"

namespace transcript {

// The longest a fold runs before it is written and a new one begun, so that
// a run killed during a long wait leaves its wait in the file up to then.
inline constexpr std::int64_t FOLD_SPAN_MICROS = 10LL * 60 * 1'000'000;

class LookFolder {
 public:
  using Writer = std::function<void(const Event&)>;
  // write takes each event as it is to stand in the transcript.
  explicit LookFolder(Writer write);

  // The next event, written at once or held in a fold. True when it ended
  // folds that had run for FOLD_SPAN_MICROS: a moment to hand the file what
  // it holds.
  bool Add(const Event& event);
  // Writes what the folds hold.
  void Flush();

 private:
  Writer write;
  std::vector<Event> looks;      // at most one fold of each kind, in the order they began
  std::optional<Event> console;  // printed while the looks fold
};

}  // namespace transcript
