#pragma once
// The names of what went wrong on the line, as scripts read them: the
// loaders' result file and c6xcheck wire --json name the faults they share
// with the same words.

namespace platform::fault_names {

inline constexpr char ECHO_MISMATCH[] = "echo_mismatch";
inline constexpr char WRONG_CHECKSUM[] = "wrong_checksum";
inline constexpr char REFUSED[] = "refused";
inline constexpr char SILENCE[] = "silence";
inline constexpr char LINE_FAILURE[] = "line_failure";
inline constexpr char HANGUP[] = "hangup";
inline constexpr char NO_CONNECTION[] = "no_connection";

}  // namespace platform::fault_names
