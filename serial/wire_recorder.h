#pragma once
// A line driver that records everything crossing the line it wraps, and the
// program's console output in between, into a wire transcript
// (doc/wire-transcript.md). Every call, result, error code, failure reason
// and warning passes on unchanged; the only thing it adds is the file,
// written through a buffer. Times count from the open. The repeated looks
// of a long wait are folded (transcript/look_folder.h).
//
// It also writes what ended the run where the line alone does not show it:
// a hangup after the first failed call that met the far end gone, and an
// interrupt (Ctrl-C, SIGTERM, ...) after the call of the line that first
// returned with one requested, or at the end when none did. The port layer
// looks for an interrupt after a call too, so nothing the program made of
// that call's answer came before it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "serial/line_driver.h"
#include "transcript/look_folder.h"
#include "transcript/transcript_file.h"

namespace serial {

struct TranscriptIdentity {
  std::string program;  // "praxwen"
  std::string version;  // "V 3.0"
};

// Told once, when the transcript file fails to be written: why.
using TranscriptFailureNotice = std::function<void(const std::string& why)>;

class WireRecorder final : public LineDriver {
 public:
  // consoleBeforeOpen: what the program printed before the open, recorded
  // at time 0 after the header.
  WireRecorder(std::unique_ptr<LineDriver> line, std::unique_ptr<transcript::TranscriptFile> file,
               TranscriptIdentity identity, std::string consoleBeforeOpen,
               TranscriptFailureNotice notice);
  // Records the close, if End has not, and closes the file.
  ~WireRecorder() override;

  // The program printed text.
  void RecordConsole(std::string_view text);
  // What ended a wait the line alone does not show: a --timeout of
  // limitSeconds ran out while the loader waited for waitedFor ("CTS From
  // The Board"), or a key ended the run.
  void RecordTimeOut(double limitSeconds, std::string_view waitedFor);
  void RecordKeyStop();

  // The run ends with exitCode: records an interrupt not recorded yet, the
  // exit code and the close, and closes the file; nothing is recorded after.
  void End(int exitCode);

  bool Open(const std::string& device) override;
  bool SetQueueSizes(std::size_t input, std::size_t output) override;
  bool Purge() override;
  bool SetTimeouts(const LineTimeouts& timeouts) override;
  bool GetState(LineSettings& settings) override;
  bool SetState(const LineSettings& settings) override;
  bool SetRts(bool active) override;
  bool GetModemStatus(std::uint32_t& status) override;
  bool InputCount(std::size_t& count) override;
  bool ReadByte(int& byte) override;
  bool WriteByte(std::uint8_t byte) override;
  int LastError() const override;
  std::string TakeFailureReason() override;
  void SetWarningSink(LineWarningSink sink) override;
  bool RefreshModemStatus() override;
  std::uint32_t CtsActivationReports() const override;
  bool WritesBlocksWhole() const override;
  bool WriteBlock(std::span<const std::uint8_t> bytes) override;
  std::uint64_t InputOverrunBytes() const override;
  bool FarEndHungUp() const override;

 private:
  std::int64_t Now() const;
  void Record(const transcript::Event& event) const;
  // Records a tx or rx of these bytes now, in an event whose storage serves
  // every one: a download records one per byte.
  void RecordBytes(transcript::EventKind kind, std::span<const std::uint8_t> bytes);
  // Records a failure of the call when ok is false, after what the line
  // dropped meanwhile for want of room in its input queue; returns ok.
  bool Checked(bool ok, transcript::EventKind call);
  // Ends each call: records an interrupt requested meanwhile, once; returns ok.
  bool Done(bool ok) const;
  // Records the bytes dropped since the last overrun event, if any: at once
  // the first time, then at most once every OVERRUN_INTERVAL_MICROS while
  // they keep coming (a board printing through a day's CTS wait costs a line
  // every 10 s), and what is left when the run ends (final).
  void RecordOverrun(bool final);

  std::unique_ptr<LineDriver> line;
  std::unique_ptr<transcript::TranscriptFile> file;
  TranscriptIdentity identity;
  std::string consoleBeforeOpen;
  TranscriptFailureNotice notice;
  std::chrono::steady_clock::time_point origin;
  // Recording is part of looks that change nothing (the const ones too).
  mutable transcript::LookFolder folder;
  transcript::Event bytesEvent;  // RecordBytes's, its other fields as made
  std::uint64_t overrunRecorded = 0;
  std::optional<std::int64_t> lastOverrunMicros;
  bool ended = false;
  bool hangupRecorded = false;
  mutable bool interruptRecorded = false;
  mutable bool noticeGiven = false;
};

}  // namespace serial
