#pragma once
// What ended a run, in the words job runners read: the loaders' result file
// names a run's ending by these kinds, and `c6xcheck wire --json` names what
// it reads off a transcript with the same ones. A kind means the same in
// both; the last few only a transcript's decoder tells.

namespace run {

enum class FaultKind {
  None,           // nothing went wrong
  EchoMismatch,   // the board echoed another byte
  WrongChecksum,  // the board's checksum differs from the sum of the bytes sent
  Refused,        // a result or completion code other than the good one
  Silence,        // a read found no byte within its time-out
  LineFailure,    // a call of the line failed
  Hangup,         // the far end dropped the line (a device server, a terminal)
  NoConnection,   // the wait for the board was given up (a key) before it answered
  TimedOut,       // a --timeout ran out while the board kept the loader waiting
  Interrupted,    // Ctrl-C, SIGTERM, a hang-up of the terminal, or a key once connected
  LaneFiles,      // a lane file missing, unreadable or malformed
  ProgramName,    // a refused program name
  Port,           // the port could not be opened or set up
  // Told only by the decoder of a transcript:
  UnknownCommand,  // the host sent a byte that begins no command
  FailurePath,     // the loader gave up without a fault on the wire
  CutShort,        // the transcript ends in the middle of the exchange
  ExitCode,        // the run ended with an exit code other than 0, nothing else told why
  FramingError,    // a capture: a byte's frame was damaged on the line
  Break,           // a capture: the board's line was held low in place of a byte
};

// The kind's name as the documents write it ("echo_mismatch"); "" for None.
const char* FaultKindName(FaultKind kind);

}  // namespace run
