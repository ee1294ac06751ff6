#pragma once
// The text of a Value Change Dump of the four lines: the header that names
// them, the value changes, each under the time it happens at, and the
// closing time. Signals are one bit each, named for a logic analyzer's
// channels: host_tx, board_tx (idle high, as on a UART), rts and cts (1:
// active).

#include <cstdint>
#include <string>

#include "check/waveform/time_step.h"
#include "transcript/transcript_event.h"

namespace check {

enum class Signal { HostTx, BoardTx, Rts, Cts };
inline constexpr int SIGNAL_COUNT = 4;

// The definitions up to and including the levels at time 0: both TX lines
// idle (1), RTS and CTS inactive (0). The transcript's header goes into
// $date and $comment, with anything that could end them early replaced.
std::string VcdHeader(const transcript::Header& header, TimeStep step);

// Writes value changes in time order: a time line when the time moves on,
// then one line per change.
class VcdChanges {
 public:
  // Appends the change at that step (not before the last one's) to out.
  void Append(std::int64_t step, Signal signal, bool level, std::string& out);
  // Appends the file's last time, when it is after the last change's, so
  // that a viewer shows the lines up to it.
  void AppendEnd(std::int64_t step, std::string& out) const;
  // The step of the last change appended (0 before the first).
  std::int64_t LastStep() const { return lastStep; }

 private:
  std::int64_t lastStep = 0;  // the header's levels stand at 0
};

}  // namespace check
