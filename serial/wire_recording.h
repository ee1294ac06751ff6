#pragma once
// Recording a run's line when the environment variable C6X_TRACE names a
// file: a wire transcript (doc/wire-transcript.md) of everything that
// crossed the line, with the program's console output in between. Without
// it nothing changes and nothing is written.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "serial/line_driver.h"

namespace serial {

// At the start of a run, before it prints: when C6X_TRACE names a file, the
// line opened later in the run is recorded there, and so is what the program
// prints from now on (what it printed before the open at time 0).
void RecordLineWhenAsked(const std::string& program, const std::string& version);

// Before the line is opened: the run's own files (its lane files, its
// settings file, the program itself), which the transcript must never be.
// A transcript path that names one of them, by whatever name or link, is
// refused with the notice, and the file is left as it was.
void KeepTranscriptOff(std::vector<platform::KeptFile> files);

// The transcript file asked for, for the other writes of the run to keep
// off; nullopt when none was asked for.
std::optional<std::string> TranscriptPath();

// The port layer's part. The driver to open: wrapped in the recorder when a
// transcript was asked for. A transcript file that cannot be created or
// written is one notice on the console, and the run goes on.
std::unique_ptr<LineDriver> RecordedLine(std::unique_ptr<LineDriver> line);
// The run ends with exitCode: the transcript records it and is closed.
void EndLineRecording(int exitCode);

// Tests: forget the request and the recorder, as at program start.
void ResetLineRecordingForTests();

}  // namespace serial
