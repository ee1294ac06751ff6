// macOS: the receive latency of the serial driver, in microseconds
// (IOSSDATALAT), set to one millisecond.
#include <IOKit/serial/ioss.h>
#include <sys/ioctl.h>

#include "serial/low_latency.h"

namespace serial {

void AskForLowLatency(int fd) {
  unsigned long latencyMicroseconds = 1000;
  (void)ioctl(fd, IOSSDATALAT, &latencyMicroseconds);
}

}  // namespace serial
