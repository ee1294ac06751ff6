#pragma once
// Why a transcript's line cannot be drawn as waveforms: what `c6xcheck vcd`
// says after the file and line.

namespace check::text {

inline constexpr char NO_RATE_FOR_BYTES[] =
    "bytes on the line before any rate was set (no state rate=N above them)";
inline constexpr char RATE_TOO_FAST[] =
    "%lld baud is too fast for a time step of %s (a bit would last under 2 steps): "
    "choose a finer --timescale";
inline constexpr char TIME_TOO_LARGE[] = "time %lld us is too large for a time step of %s";
inline constexpr char FRAMES_TOO_LATE[] =
    "the line's frames run past the last time a time step of %s can tell";

// The comment at the end of a drawing that moved bytes to keep the order.
inline constexpr char FRAMES_MOVED_FOR_ORDER[] =
    "$comment %llu reads, writes and modem-line changes drawn after the frames before them, later "
    "than their times: the transcript's times are closer than the line carries bytes $end\n";

}  // namespace check::text
