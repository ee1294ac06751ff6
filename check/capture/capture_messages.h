#pragma once
// What c6xcheck capture says of sigrok-cli's runs and output beyond the
// messages of its command (check/run_messages.h).

namespace check::text {

inline constexpr char CAPTURE_SIGROK_INTERRUPTED[] = "interrupted: ended";
// A channel the capture lacks: the channels it has, the first few by name.
inline constexpr char CAPTURE_MORE_CHANNELS[] = ", and %zu more";

// Times that do not fit in a transcript's microseconds.
inline constexpr char CAPTURE_BAD_DECODER_OUTPUT[] =
    "c6xcheck capture: %s: sigrok-cli -P uart's output %s";
inline constexpr char CAPTURE_TOO_LONG[] =
    "c6xcheck capture: %s: %lld samples at %g Hz are past what a transcript's microseconds hold";

}  // namespace check::text
