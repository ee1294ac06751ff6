/*
 * Turns one connection-table setup into the simulator's configuration, reading a negative pulse
 * time as a CTS change that does not happen.
 */
#pragma once
// The connection table's board (tests/support/connection_table.h) as the
// simulator's board configuration.

#include "sim/board/board_config.h"
#include "tests/support/connection_table.h"

namespace sim {

inline BoardConfig ConfigFor(const BoardSetup& setup) {
  BoardConfig config;
  config.rate = static_cast<std::uint32_t>(setup.rate);
  config.answerFromPair = setup.answersFromPair;
  config.earlierPairAnswer = setup.otherAnswer;
  config.ctsActiveAtStart = setup.ctsActiveAtStart;
  if (setup.ctsDropAfterPulseMs < 0) {
    config.ctsDropDelay.reset();
  } else {
    config.ctsDropDelay = std::chrono::milliseconds(setup.ctsDropAfterPulseMs);
  }
  // A raise time of -1 gives never-ready with a 0 ms delay; 0 gives the same delay without the
  // flag.
  config.ctsNeverReady = setup.ctsRaiseAfterPulseMs < 0;
  config.ctsDelay = std::chrono::milliseconds(std::max(setup.ctsRaiseAfterPulseMs, 0));
  return config;
}

}  // namespace sim
