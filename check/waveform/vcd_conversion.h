#pragma once
// A transcript's line as a Value Change Dump (vcd_text.h), made as the
// events come, one at a time in the file's order, and written out in pieces
// as it goes: what it holds is the frames not yet written, a byte each.
//
// Each byte sent or received is drawn as its 8N1 frame on the line of the
// side that sent it (on a host-side transcript `tx` is host_tx and `rx`
// board_tx, on a board-side one the other way round), at the rate in force
// when it was recorded (the last `state` or `state?` with a rate above 0).
// A write's bytes are laid back to back from its time. A read is recorded
// after its byte has arrived, so a received byte's frame is laid one frame
// earlier, to end at the time of its read, but never before the rate it came
// at was set. Either way a frame that would start before the line's previous
// one ended starts when it ends, and bytes never start before the other
// line's frames laid ahead of them have ended: on a line a side's answer
// begins after the stop bit of what it answers, so the drawing keeps the
// transcript's order of the two sides even where its times are closer than
// the line carries bytes (a board that answers at once). A comment after
// the file's last time counts the reads and writes moved so. A modem line's
// change is drawn after the start of the last frame before it, for the same
// order. Bytes that a
// look counted (count? N) before they were read had come by the side's event
// before the look: they are drawn from there, not from their reads, until
// the side does more than read and look. RTS follows `rts 1/0`, CTS the looks
// `cts? 1/0` (changing at the first look that shows the change) and the
// board's `cts 1/0`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/waveform/frame_line.h"
#include "check/waveform/time_step.h"
#include "check/waveform/vcd_text.h"
#include "transcript/transcript_event.h"

namespace check {

class VcdConversion {
 public:
  // Each piece of the file goes to write, the header first.
  VcdConversion(const transcript::Header& header, TimeStep step,
                std::function<void(std::string_view)> write);

  // Draws the next event; nullopt, or why it cannot be drawn (then the file
  // is not complete, its text written up to the end of a part, and nothing
  // more should be added).
  std::optional<std::string> Add(const transcript::Event& event);
  // After the last event: the frames still waiting and the file's last time
  // (the transcript's end or the last frame's, whichever is later).
  void Finish();

 private:
  // Add's drawing, without the end of a drawing cut short.
  std::optional<std::string> Draw(const transcript::Event& event);
  // Lays the bytes on line from earliest on, after the frames laid on both
  // lines so far.
  std::optional<std::string> AddBytes(Signal line, Signal otherLine, std::int64_t earliest,
                                      const std::vector<std::uint8_t>& bytes);
  // How much earlier than its read a read of that many bytes starts, so that
  // they end when they were read: their frames at the rate in force (at
  // most READ_LEAD_FRAMES), none while no rate is drawable, and none in a
  // capture, whose bytes stand at their frames' starts.
  std::int64_t ReadLeadSteps(std::size_t bytes) const;
  void SetModemLine(Signal line, bool level, std::int64_t at);
  // The step of the modem line's next change; FrameLine::NO_EDGE for none.
  std::int64_t NextModemStep(std::size_t index) const;
  // Writes every change before that step.
  void WriteChangesBefore(std::int64_t limit);
  // The same while no modem line's change waits.
  void WriteFramesBefore(std::int64_t limit);
  // Writes the TX line's next edge and those after it before until.
  void WriteEdgesBefore(Signal signal, std::int64_t until);

  Signal sentLine;        // where the side's own bytes (tx) go
  Signal readLine;        // where the bytes it read (rx) go
  bool readAtFrameStart;  // a capture: rx at the frame's start, not its end
  TimeStep step;
  VcdChanges changes;

  std::array<FrameLine, 2> txLines;            // HostTx, BoardTx
  std::array<std::deque<Edge>, 2> modemEdges;  // Rts, Cts
  std::array<bool, 2> modemLevels{false, false};
  std::int64_t baud = 0;              // 0: none set yet
  std::int64_t frameSteps = 0;        // of a frame at baud; 0 while it is none or not drawable
  std::int64_t framesToLastStep = 0;  // how many frames at baud fit before LAST_STEP
  std::int64_t lastMicros;            // the last time that has a step
  std::int64_t rateSetAt = 0;         // in steps
  std::int64_t end = 0;               // the transcript's end so far, in steps
  std::uint64_t movedForOrder = 0;  // reads, writes and modem changes laid later to keep the order
  std::optional<std::int64_t> lastFrameStart;  // of either line, in steps
  std::int64_t previousEnd = 0;                // where the event before this one ended, in steps
  std::int64_t countedUnread = 0;              // bytes a look counted that no read has taken yet
  std::int64_t countedFrom = 0;                // where they are drawn from
};

}  // namespace check
