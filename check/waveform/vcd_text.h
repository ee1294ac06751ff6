#pragma once
// The text of a Value Change Dump of the four lines: the header that names
// them, the value changes, each under the time it happens at, and the
// closing time. Signals are one bit each, named for a logic analyzer's
// channels: host_tx, board_tx (idle high, as on a UART), rts and cts (1:
// active).

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/waveform/time_step.h"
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
  // The digits of a step, which is below 2^63.
  static constexpr std::size_t MAX_DIGITS = 19;
  // A time line and a change: "#", a row of digits copied whole, a line
  // end, and 3.
  static constexpr std::size_t LONGEST_CHANGE = 1 + MAX_DIGITS + 1 + 3;

  // Writes the time line of a step (0 or above) at out; returns its end.
  // The digits above the last four are kept from the time line before,
  // as a drawing's times go forward a few steps at a time: only the last
  // four are worked out for most lines.
  char* AppendTime(std::int64_t step, char* out) {
    *out++ = '#';
    const auto value = static_cast<std::uint64_t>(step);
    // Below highBase, the difference wraps round to far above LOW_SPAN.
    if (value - highBase >= LOW_SPAN || highValue == 0) {
      const std::uint64_t high = value / LOW_SPAN;
      if (high == 0) {
        out = std::to_chars(out, out + MAX_DIGITS, value).ptr;
        *out++ = '\n';
        return out;
      }
      KeepHighDigits(high);
    }
    std::memcpy(out, highDigits.data(), highDigits.size());
    out += highWidth;
    const auto low = static_cast<std::size_t>(value - highBase);
    std::memcpy(out, DIGIT_PAIRS.data() + low / 100 * 2, 2);
    std::memcpy(out + 2, DIGIT_PAIRS.data() + low % 100 * 2, 2);
    out += LOW_DIGITS;
    *out++ = '\n';
    return out;
  }
  // Ends the part at the change just appended.
  void EndPart();
  // Makes highDigits the digits of high (above 0).
  void KeepHighDigits(std::uint64_t high);

  static constexpr std::size_t LOW_DIGITS = 4;
  static constexpr std::uint64_t LOW_SPAN = 10'000;
  static constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t value = 0; value < 100; ++value) {
      pairs[value * 2] = static_cast<char>('0' + value / 10);
      pairs[value * 2 + 1] = static_cast<char>('0' + value % 10);
    }
    return pairs;
  }();

  // The digits of a time line's steps above its last four, of the last
  // line that had any; copied whole, the part past them written over.
  std::array<char, MAX_DIGITS> highDigits{};
  std::size_t highWidth = 0;
  std::uint64_t highValue = 0;  // 0: none kept yet
  std::uint64_t highBase = 0;   // highValue * LOW_SPAN

  std::function<void(std::string_view)> write;
  // Room for a change past what is used, always.
  std::vector<char> piece;
  std::size_t used = 0;       // of piece
  std::size_t partStart = 0;  // in piece: what comes before is whole parts
  std::int64_t lastStep = 0;  // the header's levels stand at 0
};

}  // namespace check
