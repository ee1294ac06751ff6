// Linux: the serial driver's low-latency flag (ASYNC_LOW_LATENCY), which
// drivers of USB adapters that honour it turn into a 1 ms latency timer.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "serial/low_latency.h"

namespace serial {

void AskForLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
  serial.flags |= ASYNC_LOW_LATENCY;
  (void)ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace serial
