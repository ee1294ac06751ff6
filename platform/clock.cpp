/*
 * Measures elapsed time from one fixed steady-clock reading, which changes to the system time do
 * not disturb, and pauses the calling thread.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {
// Taken during static initialisation, so the count includes start-up work done after it.
const auto PROGRAM_START = std::chrono::steady_clock::now();
}

unsigned long MillisecondsSinceStart() {
  const auto elapsed = std::chrono::steady_clock::now() - PROGRAM_START;
  return static_cast<unsigned long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SleepMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
