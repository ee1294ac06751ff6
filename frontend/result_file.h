#pragma once
// --result=FILE: however the run ends once the options are taken (loaded,
// failed, interrupted, timed out, the usage text), the result document
// (frontend/result_document.h) replaces FILE as a whole, so that a reader
// finds the old file or the new one and never a part. A FILE that cannot be
// written is one line on the console, and a run that would have ended with
// exit code 0 ends with 2: a job runner must not take a missing result for
// success.

#include <string>
#include <vector>

#include "frontend/result_document.h"
#include "platform/file_system.h"

namespace frontend {

// From now on the end of the process writes the result to path.
void WriteResultAtEnd(const std::string& path, ResultIdentity identity);

// The run's own files, which the result must never replace (compared as
// files, as the wire transcript's are). The run's wire transcript is never
// replaced either.
void KeepResultOff(std::vector<platform::KeptFile> files);

// The result file asked for, as a file the run must keep its other writes
// off; nothing when none was asked for or none exists yet.
std::vector<platform::KeptFile> ResultFileKept();

}  // namespace frontend
