/*
 * Stands between the program and a line driver and turns its calls into timed transcript events.
 * Commands are written before the wrapped driver runs them, queries once their answer is known. A
 * call that can fail passes its result through Checked, which adds dropped input and the failure,
 * and then through Done, which adds an interrupt. Events reach the file by way of the folder; the
 * header alone is written directly by Open and has to come first. End releases the file, so Record
 * drops whatever arrives after it.
 */
#include "serial/wire_recorder.h"

#include <array>
#include <utility>

#include "platform/interrupt.h"
#include "transcript/event_fields.h"
#include "transcript/transcript_text.h"

namespace serial {

using transcript::EventKind;

namespace {

constexpr std::int64_t OVERRUN_INTERVAL_MICROS = 10'000'000;

// A value that matches no case also ends as "none". With no default label, a compiler can warn
// when a new enumerator is left out; the three functions below work the same way.
const char* ParityWord(Parity parity) {
  switch (parity) {
    case Parity::Odd: return "odd";
    case Parity::Even: return "even";
    case Parity::Mark: return "mark";
    case Parity::Space: return "space";
    case Parity::None: break;
  }
  return "none";
}

const char* StopBitsWord(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OneAndAHalf: return "1.5";
    case StopBits::Two: return "2";
    case StopBits::One: break;
  }
  return "1";
}

const char* DtrWord(DtrMode mode) {
  switch (mode) {
    case DtrMode::Enabled: return "on";
    case DtrMode::Handshake: return "handshake";
    case DtrMode::Disabled: break;
  }
  return "off";
}

const char* RtsWord(RtsMode mode) {
  switch (mode) {
    case RtsMode::Enabled: return "on";
    case RtsMode::Handshake: return "handshake";
    case RtsMode::Toggle: return "toggle";
    case RtsMode::Disabled: break;
  }
  return "off";
}

// The settings in the transcript's words.
transcript::LineState StateOf(const LineSettings& settings) {
  return {.rate = settings.baudRate,
          .bits = settings.byteSize,
          .parity = ParityWord(settings.parity),
          .stop = StopBitsWord(settings.stopBits),
          .ctsFlow = settings.ctsOutputFlow,
          .dsrFlow = settings.dsrOutputFlow,
          .dtr = DtrWord(settings.dtr),
          .dsrSensitivity = settings.dsrSensitivity,
          .outX = settings.xonXoffOutput,
          .inX = settings.xonXoffInput,
          .rts = RtsWord(settings.rts)};
}

}  // namespace

// The parameters hide the members of the same name, so the lambda needs this->file: the parameter
// has already been moved from. The origin set here serves only until Open sets it again.
WireRecorder::WireRecorder(std::unique_ptr<LineDriver> line,
                           std::unique_ptr<transcript::TranscriptFile> file,
                           TranscriptIdentity identity, std::string consoleBeforeOpen,
                           TranscriptFailureNotice notice)
    : line(std::move(line)),
      file(std::move(file)),
      identity(std::move(identity)),
      consoleBeforeOpen(std::move(consoleBeforeOpen)),
      notice(std::move(notice)),
      origin(std::chrono::steady_clock::now()),
      folder([this](const transcript::Event& event) { this->file->Write(event); }) {}

WireRecorder::~WireRecorder() {
  if (!ended) Record(transcript::PlainEvent(Now(), EventKind::Close));
}

std::int64_t WireRecorder::Now() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               origin)
      .count();
}

// ended is tested first because End leaves file null and the lines below use it. A write error is
// noticed here, at the next recorded event, even one from the header that Open wrote past this
// method.
void WireRecorder::Record(const transcript::Event& event) const {
  if (ended) return;
  // A fold that ran its full span goes to the disk: a run killed in a long
  // wait keeps its wait up to then.
  if (folder.Add(event)) file->Flush();
  if (file->Failed() && !noticeGiven) {
    // Given once, and before the notice prints: its own console text comes
    // back here while the file is already failed.
    noticeGiven = true;
    if (notice) notice(file->FailureText());
  }
}

// The event is overwritten by the next call, so a reference to it must not be kept beyond Record.
void WireRecorder::RecordBytes(EventKind kind, std::span<const std::uint8_t> bytes) {
  bytesEvent.micros = Now();
  bytesEvent.kind = kind;
  bytesEvent.bytes.assign(bytes.begin(), bytes.end());
  Record(bytesEvent);
}

// The wrapped call is the argument, so it has already run on entry. Dropped bytes are written even
// when it succeeded, and ahead of a failure. hangupRecorded keeps the hangup to one event however
// many calls fail later.
bool WireRecorder::Checked(bool ok, EventKind call) {
  RecordOverrun(false);
  if (ok) return true;
  Record(transcript::FailEvent(Now(), call, line->LastError()));
  if (!hangupRecorded && line->FarEndHungUp()) {
    Record(transcript::PlainEvent(Now(), EventKind::Hangup));
    hangupRecorded = true;
  }
  return false;
}

bool WireRecorder::Done(bool ok) const {
  if (!interruptRecorded && platform::InterruptRequested()) {
    Record(transcript::PlainEvent(Now(), EventKind::Interrupt));
    interruptRecorded = true;
  }
  return ok;
}

// The line's count is a running total, from which the part already written is subtracted. If 5
// bytes are lost by 2 s, an event of 5 is written at once. At 6 s the total is 12, but only 4 s
// have passed, so the 7 new ones wait and overrunRecorded stays 5. At 12 s the total is 20 and the
// full interval has passed: one event of 15 covers them all.
void WireRecorder::RecordOverrun(bool final) {
  const std::uint64_t dropped = line->InputOverrunBytes() - overrunRecorded;
  if (dropped == 0) return;
  const std::int64_t now = Now();
  if (!final && lastOverrunMicros && now - *lastOverrunMicros < OVERRUN_INTERVAL_MICROS) return;
  Record(transcript::NumberEvent(now, EventKind::Overrun, static_cast<std::int64_t>(dropped)));
  overrunRecorded += dropped;
  lastOverrunMicros = now;
}

void WireRecorder::RecordConsole(std::string_view text) {
  if (!text.empty()) Record(transcript::TextEvent(Now(), EventKind::Console, std::string(text)));
}

void WireRecorder::RecordTimeOut(double limitSeconds, std::string_view waitedFor) {
  Record(transcript::TimeOutEvent(Now(), {limitSeconds, std::string(waitedFor)}));
}

void WireRecorder::RecordKeyStop() { Record(transcript::PlainEvent(Now(), EventKind::Key)); }

// The last drops and a late interrupt must be written while file exists, and ended is set before
// the file goes so that later console text stops in Record. Call it once: a second call would
// reach Flush with no file.
void WireRecorder::End(int exitCode) {
  RecordOverrun(true);
  Done(true);
  Record(transcript::NumberEvent(Now(), EventKind::Exit, exitCode));
  Record(transcript::PlainEvent(Now(), EventKind::Close));
  file->Flush();
  ended = true;
  file.reset();
}

bool WireRecorder::Open(const std::string& device) {
  // Time 0 is the open, so the clock restarts before anything is written, and the two events below
  // carry 0 outright.
  origin = std::chrono::steady_clock::now();
  file->Write(transcript::Header{transcript::Side::Host, identity.program, identity.version, device,
                                 transcript::UtcTimestampNow()});
  if (!consoleBeforeOpen.empty())
    Record(transcript::TextEvent(0, EventKind::Console, std::move(consoleBeforeOpen)));
  Record(transcript::TextEvent(0, EventKind::Open, device));
  return Done(Checked(line->Open(device), EventKind::Open));
}

bool WireRecorder::SetQueueSizes(std::size_t input, std::size_t output) {
  Record(transcript::QueuesEvent(Now(), {input, output}));
  return Done(Checked(line->SetQueueSizes(input, output), EventKind::Queues));
}

bool WireRecorder::Purge() {
  Record(transcript::PlainEvent(Now(), EventKind::Purge));
  return Done(Checked(line->Purge(), EventKind::Purge));
}

bool WireRecorder::SetTimeouts(const LineTimeouts& timeouts) {
  Record(transcript::TimeoutsEvent(
      Now(), {timeouts.readIntervalMs, timeouts.readMultiplierMs, timeouts.readConstantMs,
              timeouts.writeMultiplierMs, timeouts.writeConstantMs}));
  return Done(Checked(line->SetTimeouts(timeouts), EventKind::Timeouts));
}

bool WireRecorder::GetState(LineSettings& settings) {
  // After a failure settings may not hold an answer, so only the failure is recorded.
  if (!Checked(line->GetState(settings), EventKind::StateQuery)) return Done(false);
  Record(transcript::StateEvent(Now(), EventKind::StateQuery, StateOf(settings)));
  return Done(true);
}

bool WireRecorder::SetState(const LineSettings& settings) {
  Record(transcript::StateEvent(Now(), EventKind::State, StateOf(settings)));
  return Done(Checked(line->SetState(settings), EventKind::State));
}

bool WireRecorder::SetRts(bool active) {
  Record(transcript::NumberEvent(Now(), EventKind::Rts, active ? 1 : 0));
  return Done(Checked(line->SetRts(active), EventKind::Rts));
}

bool WireRecorder::GetModemStatus(std::uint32_t& status) {
  if (!Checked(line->GetModemStatus(status), EventKind::ModemQuery)) return Done(false);
  Record(transcript::ModemLookEvent(Now(), {(status & MODEM_STATUS_CTS) != 0, status}));
  return Done(true);
}

bool WireRecorder::InputCount(std::size_t& count) {
  if (!Checked(line->InputCount(count), EventKind::CountQuery)) return Done(false);
  Record(transcript::NumberEvent(Now(), EventKind::CountQuery, static_cast<std::int64_t>(count)));
  return Done(true);
}

bool WireRecorder::ReadByte(int& byte) {
  if (!Checked(line->ReadByte(byte), EventKind::Rx)) return Done(false);
  // A negative byte from a successful read means that none came in time, which is an event of its
  // own and not a failure.
  if (byte < 0)
    Record(transcript::PlainEvent(Now(), EventKind::RxTimeout));
  else
    RecordBytes(EventKind::Rx, std::array{static_cast<std::uint8_t>(byte)});
  return Done(true);
}

bool WireRecorder::WriteByte(std::uint8_t byte) {
  RecordBytes(EventKind::Tx, std::array{byte});
  return Done(Checked(line->WriteByte(byte), EventKind::Tx));
}

int WireRecorder::LastError() const { return line->LastError(); }

std::string WireRecorder::TakeFailureReason() {
  std::string reason = line->TakeFailureReason();
  if (!reason.empty()) Record(transcript::TextEvent(Now(), EventKind::Reason, reason));
  return reason;
}

void WireRecorder::SetWarningSink(LineWarningSink sink) {
  // The event goes in before the sink runs, so anything the sink prints follows the warning in the
  // transcript. With an empty sink the warnings are still recorded.
  line->SetWarningSink([this, sink = std::move(sink)](const std::string& warning) {
    Record(transcript::TextEvent(Now(), EventKind::Warning, warning));
    if (sink) sink(warning);
  });
}

bool WireRecorder::RefreshModemStatus() {
  Record(transcript::PlainEvent(Now(), EventKind::Refresh));
  return Done(Checked(line->RefreshModemStatus(), EventKind::Refresh));
}

std::uint32_t WireRecorder::CtsActivationReports() const {
  const std::uint32_t reports = line->CtsActivationReports();
  Record(transcript::NumberEvent(Now(), EventKind::CtsReportsQuery, reports));
  Done(true);
  return reports;
}

bool WireRecorder::WritesBlocksWhole() const { return line->WritesBlocksWhole(); }

bool WireRecorder::WriteBlock(std::span<const std::uint8_t> bytes) {
  RecordBytes(EventKind::Tx, bytes);
  return Done(Checked(line->WriteBlock(bytes), EventKind::Tx));
}

// Leaves no event of its own: drops are written by RecordOverrun, which reads the same count from
// the line.
std::uint64_t WireRecorder::InputOverrunBytes() const { return line->InputOverrunBytes(); }

bool WireRecorder::FarEndHungUp() const { return line->FarEndHungUp(); }

}  // namespace serial
