#pragma once
// Waiting for a CTS level on a line, as the port layer's polling loop sees it.

#include <cstdint>

#include "platform/clock.h"
#include "serial/line_driver.h"

// True once CTS reads active (or inactive) within limitMs; false on a line
// error or when the time is up.
inline bool WaitForCts(serial::LineDriver& line, bool active, int limitMs = 3000) {
  const unsigned long deadline =
      platform::MillisecondsSinceStart() + static_cast<unsigned long>(limitMs);
  while (platform::MillisecondsSinceStart() < deadline) {
    std::uint32_t status = 0;
    if (!line.GetModemStatus(status)) return false;
    if (((status & serial::MODEM_STATUS_CTS) != 0) == active) return true;
    platform::SleepMilliseconds(5);
  }
  return false;
}
