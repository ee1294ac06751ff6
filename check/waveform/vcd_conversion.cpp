#include "check/waveform/vcd_conversion.h"

#include <algorithm>
#include <array>
#include <limits>

#include "check/waveform/uart_frame.h"
#include "check/waveform/waveform_messages.h"
#include "platform/console.h"

namespace check {

namespace {

// How many frames before its time a read's bytes may begin: a read of more
// (the board's side reads what came in one go) begins that far back and
// runs on past its time.
constexpr std::size_t READ_LEAD_FRAMES = 64;

// The last step a frame may end at: far beyond any run, and far enough
// below the largest number that no sum of a frame's bit times overflows.
constexpr std::int64_t LAST_STEP = std::numeric_limits<std::int64_t>::max() / 4;

std::size_t IndexOf(Signal signal) {
  return static_cast<std::size_t>(signal) % 2;  // the TX lines and the modem lines alike
}

}  // namespace

VcdConversion::VcdConversion(const transcript::Header& header, TimeStep step,
                             std::function<void(std::string_view)> write)
    : sentLine(header.side == transcript::Side::Board ? Signal::BoardTx : Signal::HostTx),
      readLine(sentLine == Signal::HostTx ? Signal::BoardTx : Signal::HostTx),
      readAtFrameStart(header.side == transcript::Side::Capture),
      step(step),
      changes(std::move(write)),
      txLines{FrameLine(step.PerSecond()), FrameLine(step.PerSecond())},
      lastMicros(LAST_STEP / step.perMicro) {
  changes.AppendText(VcdHeader(header, step));
}

std::optional<std::string> VcdConversion::Add(const transcript::Event& event) {
  auto why = Draw(event);
  if (why) changes.FlushParts();
  return why;
}

std::optional<std::string> VcdConversion::Draw(const transcript::Event& event) {
  using transcript::EventKind;
  for (const std::int64_t micros : {event.micros, event.EndMicros()}) {
    if (micros > lastMicros)
      return platform::FormatText(text::TIME_TOO_LARGE, static_cast<long long>(micros),
                                  std::string(step.name).c_str());
  }
  const std::int64_t at = event.micros * step.perMicro;
  end = std::max(end, event.EndMicros() * step.perMicro);

  switch (event.kind) {
    case EventKind::State:
    case EventKind::StateQuery:
      if (const auto rate = event.NumberField("rate"); rate && *rate > 0 && *rate != baud) {
        baud = *rate;
        rateSetAt = at;
        frameSteps = RateDrawable(baud, step.PerSecond()) ? FrameSteps(baud, step.PerSecond()) : 0;
        framesToLastStep = frameSteps > 0 ? LAST_STEP / frameSteps : 0;
      }
      break;
    case EventKind::Tx:
      if (auto why = AddBytes(sentLine, readLine, at, event.bytes)) return why;
      break;
    case EventKind::Rx: {
      const std::int64_t from = countedUnread > 0
                                    ? countedFrom
                                    : std::max(at - ReadLeadSteps(event.bytes.size()), rateSetAt);
      countedUnread -=
          std::min<std::int64_t>(countedUnread, static_cast<std::int64_t>(event.bytes.size()));
      if (auto why = AddBytes(readLine, sentLine, std::max(from, rateSetAt), event.bytes))
        return why;
      break;
    }
    case EventKind::CountQuery:
      // The bytes a look counted had come before it: by the side's event
      // before the look, as far as the transcript tells.
      if (event.number > 0 && !readAtFrameStart && countedUnread == 0) countedFrom = previousEnd;
      if (!readAtFrameStart) countedUnread = std::max(countedUnread, event.number);
      break;
    case EventKind::Rts: SetModemLine(Signal::Rts, event.number != 0, at); break;
    case EventKind::ModemQuery:
    case EventKind::Cts: SetModemLine(Signal::Cts, event.number != 0, at); break;
    default: break;
  }
  // What the side does besides reading and looking ends what a look
  // counted: bytes read later are drawn from their reads.
  if (event.kind == EventKind::Tx || event.kind == EventKind::State ||
      event.kind == EventKind::Rts || event.kind == EventKind::Purge)
    countedUnread = 0;
  previousEnd = std::max(previousEnd, event.EndMicros() * step.perMicro);

  // What comes later is drawn from its own time on, but for the bytes read:
  // those may start up to READ_LEAD_FRAMES earlier (bytes a look counted:
  // from where it took them to have come), and not before the rate now set.
  // Either side's bytes begin after the frames laid on both lines, and a
  // modem line's change after the last frame's start: what lies before all
  // of that is drawn for good, however far the frames run behind the
  // transcript (bytes recorded faster than the wire carries them).
  const std::int64_t bytesFrom =
      std::max({txLines[0].End(), txLines[1].End(),
                countedUnread > 0 ? countedFrom : at - ReadLeadSteps(READ_LEAD_FRAMES), rateSetAt});
  const std::int64_t modemFrom = lastFrameStart ? std::max(at, *lastFrameStart + 1) : at;
  WriteChangesBefore(std::min(bytesFrom, modemFrom));
  return std::nullopt;
}

std::optional<std::string> VcdConversion::AddBytes(Signal line, Signal otherLine,
                                                   std::int64_t earliest,
                                                   const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return std::nullopt;
  if (baud == 0) return std::string(text::NO_RATE_FOR_BYTES);
  if (frameSteps == 0)
    return platform::FormatText(text::RATE_TOO_FAST, static_cast<long long>(baud),
                                std::string(step.name).c_str());
  FrameLine& frames = txLines[IndexOf(line)];
  const std::int64_t own = std::max({earliest, frames.End(), std::int64_t{0}});
  // A side sends what answers the other's bytes only once their stop bits
  // have passed: whatever the transcript's times say, these bytes begin
  // after every frame that came before them in it.
  const std::int64_t first = std::max(own, txLines[IndexOf(otherLine)].End());
  if (first > own) ++movedForOrder;
  // The last frame must end by LAST_STEP; so many never fit.
  if (bytes.size() > static_cast<std::uint64_t>(framesToLastStep) ||
      LAST_STEP - first < static_cast<std::int64_t>(bytes.size()) * frameSteps)
    return platform::FormatText(text::FRAMES_TOO_LATE, std::string(step.name).c_str());
  lastFrameStart = frames.Put(bytes, first, baud);
  return std::nullopt;
}

std::int64_t VcdConversion::ReadLeadSteps(std::size_t bytes) const {
  if (readAtFrameStart) return 0;
  return static_cast<std::int64_t>(std::min(bytes, READ_LEAD_FRAMES)) * frameSteps;
}

void VcdConversion::SetModemLine(Signal line, bool level, std::int64_t at) {
  bool& current = modemLevels[IndexOf(line)];
  if (level == current) return;
  current = level;
  // After the start of the last frame laid ahead of it, so that a reader of
  // the drawing finds the change after those bytes, as the transcript has it.
  if (lastFrameStart && *lastFrameStart >= at) {
    at = *lastFrameStart + 1;
    ++movedForOrder;
  }
  modemEdges[IndexOf(line)].push_back({at, level});
}

std::int64_t VcdConversion::NextModemStep(std::size_t index) const {
  const std::deque<Edge>& edges = modemEdges[index];
  return edges.empty() ? FrameLine::NO_EDGE : edges.front().step;
}

void VcdConversion::WriteChangesBefore(std::int64_t limit) {
  // Modem lines change seldom: without changes of theirs waiting, only the
  // two TX lines take turns.
  if (modemEdges[0].empty() && modemEdges[1].empty()) {
    WriteFramesBefore(limit);
    return;
  }
  constexpr std::array<Signal, SIGNAL_COUNT> LINES{Signal::HostTx, Signal::BoardTx, Signal::Rts,
                                                   Signal::Cts};
  for (;;) {
    // The earliest change of the four lines; at the same step, in the
    // lines' order.
    const std::array<std::int64_t, SIGNAL_COUNT> nextSteps{
        txLines[0].NextStep(), txLines[1].NextStep(), NextModemStep(0), NextModemStep(1)};
    std::size_t first = 0;
    for (std::size_t index = 1; index < nextSteps.size(); ++index)
      if (nextSteps[index] < nextSteps[first]) first = index;
    if (nextSteps[first] >= limit) return;
    // That line's changes come first until another line's next one: a
    // frame's edges go out in one stretch.
    std::int64_t until = limit;
    for (std::size_t index = 0; index < nextSteps.size(); ++index) {
      if (index == first || nextSteps[index] == FrameLine::NO_EDGE) continue;
      until = std::min(until, index < first ? nextSteps[index] : nextSteps[index] + 1);
    }
    const Signal signal = LINES[first];
    if (signal == Signal::HostTx || signal == Signal::BoardTx) {
      WriteEdgesBefore(signal, until);
    } else {
      std::deque<Edge>& edges = modemEdges[IndexOf(signal)];
      changes.Append(edges.front().step, signal, edges.front().level);
      edges.pop_front();
    }
  }
}

void VcdConversion::WriteFramesBefore(std::int64_t limit) {
  for (;;) {
    const std::int64_t host = txLines[0].NextStep();
    const std::int64_t board = txLines[1].NextStep();
    // At the same step the host's line comes first.
    if (host <= board) {
      if (host >= limit) return;
      WriteEdgesBefore(Signal::HostTx,
                       board == FrameLine::NO_EDGE ? limit : std::min(limit, board + 1));
    } else {
      if (board >= limit) return;
      WriteEdgesBefore(Signal::BoardTx, std::min(limit, host));
    }
  }
}

void VcdConversion::WriteEdgesBefore(Signal signal, std::int64_t until) {
  FrameLine& line = txLines[IndexOf(signal)];
  do {
    changes.Append(line.NextStep(), signal, line.NextLevel());
    line.Take();
  } while (line.NextStep() < until);
}

void VcdConversion::Finish() {
  WriteChangesBefore(std::numeric_limits<std::int64_t>::max());
  std::int64_t last = std::max({end, txLines[0].End(), txLines[1].End()});
  // sigrok's import loses the change before a comment among the changes:
  // the comment comes after a time of its own.
  if (movedForOrder > 0) last = std::max(last, changes.LastStep() + 1);
  changes.AppendEnd(last);
  if (movedForOrder > 0)
    changes.AppendText(platform::FormatText(text::FRAMES_MOVED_FOR_ORDER,
                                            static_cast<unsigned long long>(movedForOrder)));
  changes.Flush();
}

}  // namespace check
