#include "sim/board/usb_latency_timer.h"

namespace sim {

UsbLatencyTimer::UsbLatencyTimer(Duration period, Time start) : period(period), start(start) {}

void UsbLatencyTimer::Receive(std::uint8_t byte, Time now) {
  ReleaseDue(now);
  if (held.empty()) {
    // The first tick after the byte came: a byte that comes on a tick waits
    // for the next one, as the tick found the adapter empty.
    heldUntil = start + ((now - start) / period + 1) * period;
  }
  held.push_back(byte);
  if (held.size() == PACKET_BYTES) ReleaseHeld();
}

std::optional<std::uint8_t> UsbLatencyTimer::TakeReleased(Time now) {
  ReleaseDue(now);
  if (released.empty()) return std::nullopt;
  const std::uint8_t byte = released.front();
  released.pop_front();
  return byte;
}

std::optional<Time> UsbLatencyTimer::NextRelease() const { return heldUntil; }

void UsbLatencyTimer::Drop() {
  held.clear();
  released.clear();
  heldUntil.reset();
}

void UsbLatencyTimer::ReleaseDue(Time now) {
  if (heldUntil && *heldUntil <= now) ReleaseHeld();
}

void UsbLatencyTimer::ReleaseHeld() {
  released.insert(released.end(), held.begin(), held.end());
  held.clear();
  heldUntil.reset();
}

}  // namespace sim
