#pragma once
// The texts of c6xcheck's command line: what it says when a check cannot
// run at all (a lane file it cannot open, a transcript it cannot read, a
// drawing it cannot write, a failure inside the program). The reports' own texts are their rooms':
// check/lanes/lane_messages.h and check/wire/wire_messages.h.

namespace check::text {

// A lane file that cannot be opened, as the loaders report it; it stands
// in the report's list of errors.
inline constexpr char CANT_OPEN_FILE[] = "Can't Open File %s";

// A transcript that cannot be decoded.
inline constexpr char CANNOT_READ[] =
    "c6xcheck wire: cannot read %s (missing, unreadable or no regular file)";
inline constexpr char TOO_LARGE[] = "c6xcheck wire: %s is larger than %zu MiB";
inline constexpr char NO_TRANSCRIPT[] = "c6xcheck wire: %s line %zu: %s";

// A transcript that cannot be drawn, or a drawing that cannot be written.
inline constexpr char VCD_CANNOT_READ[] =
    "c6xcheck vcd: cannot read %s (missing, unreadable or no regular file)";
inline constexpr char VCD_TOO_LARGE[] = "c6xcheck vcd: %s is larger than %zu MiB";
// A line that is no event, or one that cannot be drawn.
inline constexpr char VCD_AT_LINE[] = "c6xcheck vcd: %s line %zu: %s";
inline constexpr char VCD_CANNOT_WRITE[] = "c6xcheck vcd: cannot write %s: %s";
// What the drawing's output may never be.
inline constexpr char VCD_INPUT_FILE[] = "the transcript read";

// What the program could not do when anything failed inside it.
inline constexpr char CANNOT_CHECK[] = "c6xcheck lanes: cannot check %s: %s";
inline constexpr char CANNOT_DECODE[] = "c6xcheck wire: cannot decode %s: %s";
inline constexpr char CANNOT_DRAW[] = "c6xcheck vcd: cannot draw %s: %s";
inline constexpr char CANNOT_RUN[] = "c6xcheck: %s";
inline constexpr char NO_MEMORY[] = "not enough memory";

}  // namespace check::text
