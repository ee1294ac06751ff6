#pragma once
// Recording a run's line into a wire transcript (doc/wire-transcript.md):
// everything that crossed the line, with the program's console output in
// between. The front end makes one LineRecording when the run asks for a
// transcript (C6X_TRACE) and hands it to the port's open; without one
// nothing changes and nothing is written.

#include <memory>
#include <string>
#include <string_view>

#include "run/run_events.h"
#include "run/run_files.h"
#include "serial/line_driver.h"
#include "serial/wire_recorder.h"

namespace serial {

class LineRecording final : public run::RunEvents {
 public:
  // From now on what the program prints is kept for the transcript at path
  // (what it printed before the open at time 0). files: the run's own
  // files, asked at the open, which the transcript must never be; the
  // transcript joins them once it is made.
  LineRecording(std::string path, TranscriptIdentity identity, run::RunFiles& files);
  ~LineRecording() override;
  LineRecording(const LineRecording&) = delete;
  LineRecording& operator=(const LineRecording&) = delete;

  // The port layer's part, at the open: the line wrapped in the recorder. A
  // transcript file that cannot be created, or that is one of the run's own
  // files, is one notice on the console, and the run goes on unrecorded.
  std::unique_ptr<LineDriver> Recorded(std::unique_ptr<LineDriver> line);
  // The run ends with exitCode: the transcript records it and is closed.
  void End(int exitCode);

  // What the line alone does not show.
  void BoardWaitTimedOut(double limitSeconds, const char* waitedFor) override;
  void KeyStopped() override;

 private:
  void Observe(std::string_view text);

  std::string path;
  TranscriptIdentity identity;
  run::RunFiles& files;
  std::string consoleBeforeOpen;
  bool opened = false;
  WireRecorder* recorder = nullptr;  // owned by the open line
};

}  // namespace serial
