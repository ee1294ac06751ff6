/*
 * Carries a transcript request from the start of a run to the opened line and on to the run's end.
 * RecordLineWhenAsked creates the request and starts collecting console text, RecordedLine uses it
 * up and wraps the driver in a recorder, and EndLineRecording closes that recorder. The console
 * observer follows the same handover: text goes to the request until the recorder exists.
 */
#include "serial/wire_recording.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/console.h"
#include "serial/port_messages.h"
#include "serial/wire_recorder.h"

namespace serial {

namespace {

struct Request {
  std::string path;
  TranscriptIdentity identity;
  std::string consoleBeforeOpen;
  std::vector<platform::KeptFile> kept;
};

// Process-wide, as the open line is: the request lives from the start of the
// run to the open, the recorder (owned by the open line) from the open to
// the end of the run.
std::optional<Request> request;
// Kept apart from request, which RecordedLine empties, so that TranscriptPath still answers after
// the open.
std::optional<std::string> askedPath;
WireRecorder* recorder = nullptr;

void ShowNotice(const std::string& why) { platform::PrintText(TranscriptNotWrittenLine(why)); }

}  // namespace

void RecordLineWhenAsked(const std::string& program, const std::string& version) {
  askedPath.reset();
  const char* path = std::getenv("C6X_TRACE");
  if (path == nullptr || *path == '\0') return;
  request = Request{path, {program, version}, {}, {}};
  askedPath = path;
  platform::ObserveConsoleOutput([](std::string_view text) {
    if (recorder != nullptr)
      recorder->RecordConsole(text);
    else if (request)
      request->consoleBeforeOpen += text;
  });
}

void KeepTranscriptOff(std::vector<platform::KeptFile> files) {
  if (request) request->kept = std::move(files);
}

std::optional<std::string> TranscriptPath() { return askedPath; }

std::unique_ptr<LineDriver> RecordedLine(std::unique_ptr<LineDriver> line) {
  if (!request) return line;
  Request asked = std::move(*request);
  // The request serves one line: another line opened without a new request comes back unwrapped.
  request.reset();
  auto file = std::make_unique<transcript::TranscriptFile>(asked.path, asked.kept);
  if (file->Failed()) {
    platform::ObserveConsoleOutput({});
    ShowNotice(file->FailureText());
    return line;
  }
  auto recording =
      std::make_unique<WireRecorder>(std::move(line), std::move(file), std::move(asked.identity),
                                     std::move(asked.consoleBeforeOpen), ShowNotice);
  // Does not own the recorder; EndLineRecording has to run while the returned driver is still
  // alive.
  recorder = recording.get();
  return recording;
}

void EndLineRecording(int exitCode) {
  if (recorder == nullptr) return;
  recorder->End(exitCode);
  recorder = nullptr;
  platform::ObserveConsoleOutput({});
}

void ResetLineRecordingForTests() {
  request.reset();
  askedPath.reset();
  recorder = nullptr;
  platform::ObserveConsoleOutput({});
}

}  // namespace serial
