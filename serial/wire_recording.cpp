/*
 * Joins the console output and the line of one run in a single transcript. Console text gathers in
 * a string until Recorded wraps the line; the recorder then takes that text over, and later text
 * goes straight to it until End clears the pointer.
 */
#include "serial/wire_recording.h"

#include <utility>

#include "platform/console.h"
#include "serial/port_messages.h"

namespace serial {

namespace {

void ShowNotice(const std::string& why) { platform::PrintText(TranscriptNotWrittenLine(why)); }

}  // namespace

LineRecording::LineRecording(std::string path, TranscriptIdentity identity, run::RunFiles& files)
    : path(std::move(path)), identity(std::move(identity)), files(files) {
  platform::ObserveConsoleOutput([this](std::string_view text) { Observe(text); });
}

LineRecording::~LineRecording() { platform::ObserveConsoleOutput({}); }

void LineRecording::Observe(std::string_view text) {
  if (recorder != nullptr)
    recorder->RecordConsole(text);
  else if (!opened)
    consoleBeforeOpen += text;
}

std::unique_ptr<LineDriver> LineRecording::Recorded(std::unique_ptr<LineDriver> line) {
  if (opened) return line;
  // Set before anything here can print: the notice below comes back through Observe, which would
  // otherwise go on collecting text that no recorder will take.
  opened = true;
  const std::vector<platform::KeptFile> kept = files.KeptFrom(run::FileWriter::Transcript);
  auto file = std::make_unique<transcript::TranscriptFile>(path, kept);
  if (file->Failed()) {
    consoleBeforeOpen.clear();
    ShowNotice(file->FailureText());
    return line;
  }
  files.SetTranscript(path);
  auto recording =
      std::make_unique<WireRecorder>(std::move(line), std::move(file), std::move(identity),
                                     std::exchange(consoleBeforeOpen, {}), ShowNotice);
  // The caller owns the recorder, so End has to run before the line is destroyed; console text
  // would otherwise follow a dangling pointer.
  recorder = recording.get();
  return recording;
}

void LineRecording::End(int exitCode) {
  if (recorder == nullptr) return;
  recorder->End(exitCode);
  recorder = nullptr;
}

void LineRecording::BoardWaitTimedOut(double limitSeconds, const char* waitedFor) {
  if (recorder != nullptr) recorder->RecordTimeOut(limitSeconds, waitedFor);
}

void LineRecording::KeyStopped() {
  if (recorder != nullptr) recorder->RecordKeyStop();
}

}  // namespace serial
