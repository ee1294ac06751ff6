#pragma once
// The result file's JSON document: how a loader run ended, for a job
// runner. One object, its keys always in this order:
//
//   program, version, build     the loader, as --version names it
//   outcome                     "loaded", "failed", "interrupted", "timed-out" or "usage"
//   fault                       null, or {"kind": ..., "message": ...} (below)
//   name                        the program name loaded, or null
//   mode                        "flash", "save" or "fast"
//   bytes_loaded                payload bytes of the blocks the board accepted
//   start_address               an integer once the board took it, else null
//   device, baud                the port's device and the line's last rate, or null
//   sync_attempts               sync pairs sent
//   connection_seconds          how long the connection took, or null
//   download_seconds            how long the download took, or null
//
// The fault's kind is one of echo_mismatch, wrong_checksum, refused,
// silence, line_failure, hangup, no_connection, timed_out, interrupted,
// lane_files, program_name, port; its message is the console text printed
// for it, without the line breaks before and after it.

#include <string>

#include "frontend/run_record.h"

namespace frontend {

// Which loader wrote the result.
struct ResultIdentity {
  std::string program;  // "voskram"
  std::string version;  // "3.0"
  std::string build;    // "c6x-loaders 3.0, Debug build for Linux"
};

// The document of a run that ends with exitCode and what its record holds,
// ending in a line feed.
std::string ResultDocument(const ResultIdentity& identity, const RunRecord& record, int exitCode);

}  // namespace frontend
