#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {
const auto program_start = std::chrono::steady_clock::now();
}

unsigned long MillisecondsSinceStart() {
  const auto elapsed = std::chrono::steady_clock::now() - program_start;
  return static_cast<unsigned long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SleepMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
