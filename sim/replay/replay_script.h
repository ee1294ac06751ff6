#pragma once
// A recorded run (a wire transcript, doc/wire-transcript.md) as the board
// has to play it again: the host's doings that the board can see, in order,
// each with what the board did after it and how long after.
//
// The board can see the host's data bytes, its RTS while flow control is
// off, flow control going on or off, a new rate and a purge; it cannot see
// the host's looks at CTS or at its input queue, nor its read time-outs.
// So every doing of the board (a byte, a CTS edge, the hang-up) is tied to
// the last doing of the host before it, with the time between the two as
// recorded: an echo comes at once, a CTS that rose 300 ms after the wake-up
// pulse rises 300 ms after it again, a byte that came after a read timed
// out comes after it again.
//
// A capture is read as the host's side with the board's times: its CTS looks
// are the edges as they came.
//
// A host's transcript says when the host took a byte or saw CTS, not when
// it came. A byte the host read is taken to have come when it was read (the
// read waited for it), less the line's latency; a byte or a CTS edge the host only saw in a look
// (count?, cts?, cts-reports?) is taken to have come at the host's previous
// event, so that the look finds it again. Bytes a look counted that were
// purged unread are played as copies of the last byte read. A hang-up is
// the host's line failing (any failed call: a server's lost connection or a
// native port's error alike), a hangup, or the transcript ending without
// the host's close. A failed write, setting, RTS or purge is no doing the
// board saw: the board hangs up before the host's next doing instead, at
// no time of its own. A cut transcript says nothing of what came after its
// last line: the board hangs up at the host's next doing past it, or a
// second after that line if the host only waits meanwhile.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sim/board/serial_line.h"
#include "transcript/transcript_reader.h"
#include "transcript/transcript_text.h"

namespace sim {

// A doing of the host that the board can see.
struct HostAction {
  enum class Kind : std::uint8_t { Data, Rts, Handshake, Rate, Purge };
  Kind kind = Kind::Data;
  std::uint32_t value = 0;  // the byte, the RTS level, flow control on (1), the rate; 0 for a purge
  std::size_t line = 0;     // of its event in the transcript
  std::size_t byteInLine = 0;  // for data: its place among the event's bytes, from 1
  bool operator==(const HostAction&) const = default;
};

// A doing of the board, so long after the host action it follows.
struct BoardDoing {
  enum class Kind : std::uint8_t { Byte, Cts, Hangup };
  Kind kind = Kind::Byte;
  std::uint8_t value = 0;  // the byte, or the CTS level
  Duration after{};
  bool operator==(const BoardDoing&) const = default;
};

// The host's actions in order, each with what the board did after it:
// some 9 bytes for an action, 16 for a doing, and a line number for each
// event, so that a recording costs its replay about as much memory as its
// own size.
class ReplayScript {
 public:
  bool ctsAtStart = false;
  // After the last step the board hangs up at the host's next doing (the
  // recorded host's call there failed), not after a time of its own.
  bool hangupAtNextHostDoing = false;
  // The RTS line as it was, whoever drove it (a capture): a rise with flow
  // control on, the server's, is the host's doing too.
  bool rtsLineRecorded = false;

  // The host's actions, indexed from 0.
  std::size_t Steps() const { return kinds.size(); }
  HostAction Action(std::size_t step) const;
  // What the board did after the connection began, and after a step.
  std::span<const BoardDoing> AtStart() const;
  std::span<const BoardDoing> DoingsAfter(std::size_t step) const;

  // Adds the host's next action.
  void AddAction(const HostAction& action);
  // Adds a doing after the first stepsBefore steps (0: at the start), after
  // those there already; returns its place, for a byte whose value is known
  // only later. A doing added among earlier steps moves the places after it.
  std::size_t AddDoing(std::size_t stepsBefore, const BoardDoing& doing);
  BoardDoing& DoingAt(std::size_t place) { return doings[place]; }

 private:
  // The steps of one event: its line, and whether they are its bytes.
  struct EventSteps {
    std::uint32_t firstStep;
    std::uint32_t line;
    bool data;
  };
  std::span<const BoardDoing> DoingsFrom(std::size_t first, std::size_t step) const;

  std::vector<HostAction::Kind> kinds;  // each step's
  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> firstDoings;  // into doings: where each step's begin
  std::vector<EventSteps> events;
  std::vector<BoardDoing> doings;  // those at the start first, then each step's
};

// The longest transcript a replay plays: a longer one is refused by its
// size before it is read (a loader's run of a few MiB of program writes
// some tens of MiB).
inline constexpr std::uint64_t MAX_REPLAYED_TRANSCRIPT_BYTES = std::uint64_t{256} << 20;

// The script of a transcript of either side; a message when it cannot be
// one (a field that is no number).
std::variant<ReplayScript, std::string> ScriptOfTranscript(const transcript::Transcript& recorded);
// The same of a transcript read one event at a time (Begin done), holding
// none of it; its events are read up to the end of the recording (its
// close or the line's drop), and the rest is the caller's to read on.
std::variant<ReplayScript, std::string> ScriptOfReading(transcript::TranscriptReader& reading);

}  // namespace sim
