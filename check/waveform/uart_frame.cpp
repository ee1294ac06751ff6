#include "check/waveform/uart_frame.h"

namespace check {

std::int64_t FrameBitStart(std::int64_t frameStart, int position, std::int64_t baud,
                           std::int64_t stepsPerSecond) {
  // Rounded half up, in whole numbers: position * steps / baud + 1/2.
  return frameStart + (2 * position * stepsPerSecond + baud) / (2 * baud);
}

}  // namespace check
