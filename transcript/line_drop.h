#pragma once
// Failed calls and the end of the line as a transcript shows them, from
// either side: the board's side writes the board hanging up (hangup), the
// host's side the call of the line that failed (fail, with what the driver
// added as its reason); a board that hangs up shows there as a call that
// fails, and, where the line could tell that the far end went away, as
// that call's fail followed by a hangup (its reason after both).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transcript/transcript_text.h"

namespace transcript {

// The call that a fail event says failed; nothing for any other event.
std::optional<EventKind> FailedCall(const Event& event);

// True when the call of the event at index failed: the next event says so.
bool CallFailed(const std::vector<Event>& events, std::size_t index);

// Where the line was dropped.
struct LineDrop {
  std::size_t event = 0;  // index of the hangup or fail event
  bool hungUp = false;    // a hangup; else a call failed:
  std::optional<EventKind> failedCall;
  std::int64_t errorCode = 0;
  std::optional<std::string> reason;  // what the driver added to the failure
  bool farEndGone = false;            // the call failed because the far end went away
  bool operator==(const LineDrop&) const = default;
};

// The line dropped at the event at index, if it is a hangup or a fail.
std::optional<LineDrop> LineDropAt(const std::vector<Event>& events, std::size_t index);
// The same for an event read on its own: the two after it (nullptr for
// none) may say that the far end went away and give the reason.
std::optional<LineDrop> LineDropOf(const Event& event, std::size_t index, const Event* next,
                                   const Event* afterNext = nullptr);
// The first place where the transcript's line was dropped.
std::optional<LineDrop> FirstLineDrop(const Transcript& transcript);

}  // namespace transcript
