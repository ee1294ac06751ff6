#pragma once
// What c6xcheck capture says of sigrok-cli's runs and output beyond the
// messages of its command (check/run_messages.h).

namespace check::text {

inline constexpr char CAPTURE_SIGROK_INTERRUPTED[] = "interrupted: ended";
// A channel the capture lacks: the channels it has, the first few by name.
inline constexpr char CAPTURE_MORE_CHANNELS[] = ", and %zu more";

}  // namespace check::text
