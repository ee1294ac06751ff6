/*
 * Turns a fault kind into a string literal, so the pointer stays valid for the whole program and
 * is never freed.
 */
#include "run/fault_kind.h"

namespace run {

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::None: return "";
    case FaultKind::EchoMismatch: return "echo_mismatch";
    case FaultKind::WrongChecksum: return "wrong_checksum";
    case FaultKind::Refused: return "refused";
    case FaultKind::Silence: return "silence";
    case FaultKind::LineFailure: return "line_failure";
    case FaultKind::Hangup: return "hangup";
    case FaultKind::NoConnection: return "no_connection";
    case FaultKind::TimedOut: return "timed_out";
    case FaultKind::Interrupted: return "interrupted";
    case FaultKind::LaneFiles: return "lane_files";
    case FaultKind::ProgramName: return "program_name";
    case FaultKind::Port: return "port";
    case FaultKind::UnknownCommand: return "unknown_command";
    case FaultKind::FailurePath: return "failure_path";
    case FaultKind::CutShort: return "cut_short";
    case FaultKind::ExitCode: return "exit_code";
    case FaultKind::FramingError: return "framing_error";
    case FaultKind::Break: return "break";
  }
  // The switch has no default, so a compiler that checks enum switches can warn when a new kind
  // lacks a name; this return serves only a value outside the enumerators, such as one made by a
  // cast.
  return "";
}

}  // namespace run
