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
inline constexpr char NO_TRANSCRIPT[] = "c6xcheck wire: %s line %zu: %s";

// A transcript that cannot be drawn, or a drawing that cannot be written.
inline constexpr char VCD_CANNOT_READ[] =
    "c6xcheck vcd: cannot read %s (missing, unreadable or no regular file)";
// A line that is no event, or one that cannot be drawn.
inline constexpr char VCD_AT_LINE[] = "c6xcheck vcd: %s line %zu: %s";
inline constexpr char VCD_CANNOT_WRITE[] = "c6xcheck vcd: cannot write %s: %s";
inline constexpr char VCD_INTERRUPTED[] = "c6xcheck vcd: interrupted: %s left as it was";
// What the drawing's output may never be.
inline constexpr char VCD_INPUT_FILE[] = "the transcript read";

// A capture that cannot be turned into a transcript.
inline constexpr char NEEDS_SIGROK[] =
    "c6xcheck capture: needs sigrok-cli to read captures (Debian package sigrok-cli, or "
    "https://sigrok.org): install it and put it on PATH";
inline constexpr char CAPTURE_CANNOT_READ[] =
    "c6xcheck capture: cannot read %s (missing, unreadable or no regular file)";
inline constexpr char CAPTURE_NO_CHANNEL[] = "c6xcheck capture: %s has no channel %s (it has: %s)";
inline constexpr char CAPTURE_CHANNEL_NAME[] =
    "c6xcheck capture: channel %s: a name with ':', '=' or ',' cannot be given to sigrok-cli";
inline constexpr char CAPTURE_SIGROK_FAILED[] = "c6xcheck capture: sigrok-cli %s %s: %s";
inline constexpr char CAPTURE_SIGROK_EXIT[] = "exit code %d";
inline constexpr char CAPTURE_SIGROK_TIMED_OUT[] = "still running after %lld s: ended";
inline constexpr char CAPTURE_SIGROK_TOO_MUCH[] = "printed more than %zu MiB: ended";
inline constexpr char CAPTURE_NO_SAMPLERATE[] = "c6xcheck capture: %s tells no sample rate";
inline constexpr char CAPTURE_BAD_VCD[] = "c6xcheck capture: %s as a VCD: %s";
inline constexpr char CAPTURE_CANNOT_WRITE[] = "c6xcheck capture: %s";
inline constexpr char CAPTURE_INPUT_FILE[] = "the capture read";
inline constexpr char CAPTURE_WRITTEN[] =
    "c6xcheck capture: %s: %zu byte(s) from the host, %zu from the board, %zu framing "
    "error(s), %zu break(s); %s\n";
inline constexpr char CAPTURE_RATE[] = "%u baud from %.6f s";
inline constexpr char CAPTURE_NO_MODEM_LINES[] =
    "; no RTS or CTS channel: the wake-up is not in it";

// What the program could not do when anything failed inside it.
inline constexpr char CANNOT_CHECK[] = "c6xcheck lanes: cannot check %s: %s";
inline constexpr char CANNOT_DECODE[] = "c6xcheck wire: cannot decode %s: %s";
inline constexpr char CANNOT_DRAW[] = "c6xcheck vcd: cannot draw %s: %s";
inline constexpr char CANNOT_CONVERT[] = "c6xcheck capture: cannot convert %s: %s";
inline constexpr char CANNOT_RUN[] = "c6xcheck: %s";
inline constexpr char NO_MEMORY[] = "not enough memory";

}  // namespace check::text
