#pragma once
// What a loading run found out as it went: the facts a job runner reads
// after the run (the result file, frontend/result_file.h). The layers fill
// it in where they learn each fact, and print nothing for it. One record per
// process, as there is one run per process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What ended a run that did not load, as a job runner sorts it.
enum class FaultKind {
  None,
  EchoMismatch,   // the board echoed another byte
  WrongChecksum,  // the board's checksum differs from the sum of the bytes sent
  Refused,        // a result or completion code other than the good one
  Silence,        // a read found no byte within its time-out
  LineFailure,    // a call of the line failed
  Hangup,         // the far end dropped the line
  NoConnection,   // the connection was given up before the board answered
  TimedOut,       // a --timeout ran out
  Interrupted,    // Ctrl-C, SIGTERM, a hang-up of the terminal, or a key
  LaneFiles,      // a lane file missing, unreadable or malformed
  ProgramName,    // a refused program name
  Port,           // the port could not be opened or set up
};

struct RunRecord {
  std::optional<std::string> programName;     // as sent to the board
  std::string mode;                           // "flash", "save" or "fast"
  std::optional<std::string> device;          // the port's device, once it is opened
  std::optional<int> baudRate;                // the line's rate, once it is opened
  int syncAttempts = 0;                       // sync pairs sent
  bool connected = false;                     // the board answered a sync pair
  std::uint64_t bytesLoaded = 0;              // payload bytes of the blocks the board accepted
  std::optional<std::uint32_t> startAddress;  // once the board took it
  std::optional<double> connectionSeconds;    // once connected
  std::optional<double> downloadSeconds;      // once the download is complete
  bool usageShown = false;                    // the run ended with the usage text
  FaultKind faultKind = FaultKind::None;      // the first fault that ended the run
  std::string faultMessage;                   // its console text, as printed
};

// The run's record, empty at the start of the process.
RunRecord& TheRunRecord();

// Notes the fault that ends the run, with the console text printed for it;
// a fault noted before stays (what follows it is a consequence).
void NoteFault(FaultKind kind, std::string_view message);

// Empties the record, as at the start of the process.
void ResetRunRecord();

}  // namespace platform
