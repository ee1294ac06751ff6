#pragma once
// --result=FILE: however the run ends once the options are taken (loaded,
// failed, interrupted, timed out, the usage text), the result document
// (frontend/result_document.h) replaces FILE as a whole, so that a reader
// finds the old file or the new one and never a part. A FILE that cannot be
// written, or that is one of the run's other files, is one line on the
// console, and a run that would have ended with exit code 0 ends with 2: a
// job runner must not take a missing result for success.

#include <string>

#include "frontend/result_document.h"
#include "frontend/run_record.h"
#include "run/run_files.h"

namespace frontend {

// From now on the end of the process writes the document of record to
// path, asking files at that moment whether path is another of the run's
// files. record and files must live until the process ends.
void WriteResultAtEnd(const std::string& path, ResultIdentity identity, const RunRecord& record,
                      const run::RunFiles& files);

}  // namespace frontend
