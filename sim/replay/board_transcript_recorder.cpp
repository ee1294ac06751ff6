/*
 * Forwards each call to the wrapped board and turns what the board did or was told into transcript
 * events. Data bytes collect in Gather first; other events go through Write, which flushes those
 * bytes ahead of itself, so the file keeps the order of the calls. Once the board has acted,
 * NoteHangup writes a hang-up the first time it is seen and keeps the time for CTS edges taken
 * later.
 */
#include "sim/replay/board_transcript_recorder.h"

#include <utility>

#include "transcript/event_fields.h"

namespace sim {

using transcript::Event;
using transcript::EventKind;

BoardTranscriptRecorder::BoardTranscriptRecorder(Board& board, transcript::TranscriptFile& file,
                                                 const std::string& device, Time now)
    : board(board), file(file), origin(now), latest(now) {
  Write(transcript::TextEvent(0, EventKind::Open, device));
  // A board that is ready from the start shows no edge.
  if (board.Cts(now)) Write(transcript::NumberEvent(0, EventKind::Cts, 1));
}

void BoardTranscriptRecorder::SetHostFormat(const LineFormat& newFormat, Time now) {
  board.SetHostFormat(newFormat, now);
  // format starts out empty, so the first call writes a state event whatever the settings are.
  if (format != newFormat) {
    format = newFormat;
    WriteState(now);
  }
  NoteHangup(now);
}

void BoardTranscriptRecorder::SetHandshake(bool on, Time now) {
  board.SetHandshake(on, now);
  if (on != handshake) {
    handshake = on;
    WriteState(now);
  }
  NoteHangup(now);
}

void BoardTranscriptRecorder::SetRts(bool active, Time now) {
  board.SetRts(active, now);
  // The session sets RTS again and again; only a change is an event.
  if (rts != active) {
    rts = active;
    Write(transcript::NumberEvent(Micros(now), EventKind::Rts, active ? 1 : 0));
  }
  NoteHangup(now);
}

void BoardTranscriptRecorder::SendToBoard(std::uint8_t byte, Time now) {
  // Gathered before the board gets the byte: if the board hangs up on it, the rx event still
  // stands ahead of the hangup.
  Gather(EventKind::Rx, byte, now);
  board.SendToBoard(byte, now);
  NoteHangup(now);
}

std::optional<std::uint8_t> BoardTranscriptRecorder::TakeArrived(Time now) {
  const std::optional<std::uint8_t> byte = board.TakeArrived(now);
  if (byte) Gather(EventKind::Tx, *byte, now);
  NoteHangup(now);
  return byte;
}

void BoardTranscriptRecorder::DropArrived(Time now) {
  board.DropArrived(now);
  Write(transcript::PlainEvent(Micros(now), EventKind::Purge));
  NoteHangup(now);
}

bool BoardTranscriptRecorder::Cts(Time now) {
  const bool active = board.Cts(now);
  NoteHangup(now);
  return active;
}

std::vector<bool> BoardTranscriptRecorder::TakeCtsChanges() {
  std::vector<bool> changes = board.TakeCtsChanges();
  // The edges come without times, so all of them get the time of the latest call, not the instant
  // at which each happened.
  for (const bool active : changes)
    Write(transcript::NumberEvent(Micros(latest), EventKind::Cts, active ? 1 : 0));
  return changes;
}

const ConnectionReport& BoardTranscriptRecorder::Finish(Time now) {
  const ConnectionReport& report = board.Finish(now);
  NoteHangup(now);
  Write(transcript::PlainEvent(Micros(now), EventKind::Close));
  file.Flush();
  return report;
}

// A state event carries rate, framing and flow control together, so a change of one repeats the
// others. format is read unchecked: SetHostFormat must have been called before the handshake first
// changes.
void BoardTranscriptRecorder::WriteState(Time now) {
  transcript::LineState state;
  state.rate = format->rate;
  state.bits = format->dataBits;
  if (!format->parity) state.parity = "none";
  state.stop = std::to_string(format->stopBits);
  state.ctsFlow = handshake;
  Write(transcript::StateEvent(Micros(now), EventKind::State, state));
}

void BoardTranscriptRecorder::Gather(EventKind kind, std::uint8_t byte, Time now) {
  std::vector<std::uint8_t>& gathered = kind == EventKind::Rx ? gatheredRx : gatheredTx;
  // A new instant or a full buffer in this direction flushes both directions. Three host bytes and
  // two echoes at one instant thus become one rx of three bytes and one tx of two.
  if (now != gatheredAt || gathered.size() == transcript::MAX_EVENT_BYTES) FlushGathered();
  gatheredAt = now;
  gathered.push_back(byte);
}

void BoardTranscriptRecorder::Write(Event event) {
  FlushGathered();
  file.Write(event);
}

void BoardTranscriptRecorder::FlushGathered() {
  // The host's bytes first: at one instant the board only answers them.
  const std::int64_t micros = Micros(gatheredAt);
  if (!gatheredRx.empty()) file.Write(transcript::BytesEvent(micros, EventKind::Rx, gatheredRx));
  if (!gatheredTx.empty()) file.Write(transcript::BytesEvent(micros, EventKind::Tx, gatheredTx));
  gatheredRx.clear();
  gatheredTx.clear();
}

void BoardTranscriptRecorder::NoteHangup(Time now) {
  latest = std::max(latest, now);
  if (hangupWritten || !board.Disconnected()) return;
  hangupWritten = true;
  Write(transcript::PlainEvent(Micros(now), EventKind::Hangup));
}

// Rounds toward zero: 1.9 microseconds after origin is written as 1.
std::int64_t BoardTranscriptRecorder::Micros(Time at) const {
  return std::chrono::duration_cast<std::chrono::microseconds>(at - origin).count();
}

}  // namespace sim
