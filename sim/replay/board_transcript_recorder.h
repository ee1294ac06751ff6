#pragma once
// Writes a connection's line from the board's side as a wire transcript
// (doc/wire-transcript.md), in front of the board that serves it: every call
// goes on to that board, and what crosses the line is written on the way.
// rx: the host's data bytes as they reach the board; tx: the board's bytes as
// the session takes them for the client; state: the rate, framing and flow
// control the host set (parity=none, or no parity field when the host's
// parity is on: the board learns only that there is one); rts: the host's
// RTS as the board sees it; purge: the host emptied the board's bytes not yet
// handed on; cts: the board's CTS edges (and its level at the start, when
// active); hangup: the board dropped the line; close at Finish. The bytes
// that cross at one instant are one rx event, then one tx event. Times count
// microseconds since the recorder was made.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "transcript/transcript_event.h"
#include "transcript/transcript_file.h"

namespace sim {

class BoardTranscriptRecorder final : public Board {
 public:
  // board and file must outlive the recorder, which writes the open event
  // for device (the header is the caller's). now is the connection's start.
  BoardTranscriptRecorder(Board& board, transcript::TranscriptFile& file, const std::string& device,
                          Time now);

  void SetHostFormat(const LineFormat& format, Time now) override;
  void SetHandshake(bool on, Time now) override;
  void SetRts(bool active, Time now) override;
  void SendToBoard(std::uint8_t byte, Time now) override;
  bool TakesHostByte(Time now) override { return board.TakesHostByte(now); }
  std::optional<std::uint8_t> TakeArrived(Time now) override;
  void DropArrived(Time now) override;
  bool Cts(Time now) override;
  std::vector<bool> TakeCtsChanges() override;
  bool Disconnected() const override { return board.Disconnected(); }
  std::optional<Time> NextEvent() const override { return board.NextEvent(); }
  // Writes close and hands everything to the file.
  const ConnectionReport& Finish(Time now) override;

 private:
  void WriteState(Time now);
  void Gather(transcript::EventKind kind, std::uint8_t byte, Time now);
  void Write(transcript::Event event);
  void FlushGathered();
  void NoteHangup(Time now);
  std::int64_t Micros(Time at) const;

  Board& board;
  transcript::TranscriptFile& file;
  Time origin;
  Time latest;  // of the last call, for the CTS edges taken without a time
  // The bytes both ways at one instant, written as one rx and one tx event:
  // a fast client's block and its echoes cost two lines, not two per byte.
  Time gatheredAt{};
  std::vector<std::uint8_t> gatheredRx, gatheredTx;

  std::optional<LineFormat> format;
  bool handshake = false;
  std::optional<bool> rts;
  bool hangupWritten = false;
};

}  // namespace sim
