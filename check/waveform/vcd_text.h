#pragma once
// The text of a Value Change Dump of the four lines: the header that names
// them, the value changes, each under the time it happens at, and the
// closing time. Signals are one bit each, named for a logic analyzer's
// channels: host_tx, board_tx (idle high, as on a UART), rts and cts (1:
// active).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/waveform/time_step.h"
#include "platform/rising_decimal.h"
#include "transcript/transcript_event.h"

namespace check {

enum class Signal { HostTx, BoardTx, Rts, Cts };
inline constexpr int SIGNAL_COUNT = 4;
// Each signal's identifier in the value changes, in Signal's order.
inline constexpr std::array<char, SIGNAL_COUNT> SIGNAL_CODES{'h', 'b', 'r', 'c'};

// The definitions up to and including the levels at time 0: both TX lines
// idle (1), RTS and CTS inactive (0). The transcript's header goes into
// $date and $comment, with anything that could end them early replaced.
std::string VcdHeader(const transcript::Header& header, TimeStep step);

// The file's text, gathered and handed to write in pieces: the value
// changes in time order (a time line when the time moves on, then one line
// per change), and any other text as it comes. Each change is written by
// hand into the piece, without a text of its own: a drawing has tens of
// millions of them. The text is cut into parts, each ending after the
// change that brings it to PART_BYTES, and the parts go to write a few at a
// time; a drawing cut short by a fault hands on its whole parts, so that
// the file it leaves ends where it always has.
class VcdChanges {
 public:
  explicit VcdChanges(std::function<void(std::string_view)> write);

  // Appends text that is no change (the header, a comment).
  void AppendText(std::string_view text);
  // Appends the change at that step (not before the last one's).
  void Append(std::int64_t step, Signal signal, bool level) {
    char* out = piece.data() + used;
    if (step != lastStep) {
      out = AppendTime(step, out);
      lastStep = step;
    }
    out[0] = level ? '1' : '0';
    out[1] = SIGNAL_CODES[static_cast<std::size_t>(signal)];
    out[2] = '\n';
    used = static_cast<std::size_t>(out + 3 - piece.data());
    if (used - partStart >= PART_BYTES) EndPart();
  }
  // Appends the file's last time, when it is after the last change's, so
  // that a viewer shows the lines up to it.
  void AppendEnd(std::int64_t step);
  // The step of the last change appended (0 before the first).
  std::int64_t LastStep() const { return lastStep; }
  // Hands what has gathered to write.
  void Flush();
  // Hands the whole parts gathered to write: what a drawing cut short
  // leaves.
  void FlushParts();

 private:
  static constexpr std::size_t PART_BYTES = 64 * 1024;
  // The parts go to write once this much has gathered.
  static constexpr std::size_t PIECE_BYTES = 256 * 1024;
  // A time line and a change: "#", its digits, a line end, and 3.
  static constexpr std::size_t LONGEST_CHANGE = 1 + platform::RisingDecimal::MAX_CHARS + 1 + 3;

  // Writes the time line of a step (0 or above) at out; returns its end.
  char* AppendTime(std::int64_t step, char* out) {
    *out++ = '#';
    out = steps.Write(out, step);
    *out++ = '\n';
    return out;
  }
  // Ends the part at the change just appended.
  void EndPart();
  // A drawing's times go forward a few steps at a time: most time lines
  // cost only their last digits.
  platform::RisingDecimal steps;

  std::function<void(std::string_view)> write;
  // Room for a change past what is used, always.
  std::vector<char> piece;
  std::size_t used = 0;       // of piece
  std::size_t partStart = 0;  // in piece: what comes before is whole parts
  std::int64_t lastStep = 0;  // the header's levels stand at 0
};

}  // namespace check
