#pragma once
// Elapsed-time clock and pauses.

namespace platform {

// Milliseconds of wall time since the program started (monotonic).
unsigned long MillisecondsSinceStart();

// Pauses the calling thread for the given number of milliseconds.
void SleepMilliseconds(unsigned milliseconds);

}  // namespace platform
