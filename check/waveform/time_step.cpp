/*
 * Keeps the offered time steps in one constant table, searched by exact name.
 */
#include "check/waveform/time_step.h"

#include <array>

namespace check {

namespace {

// perMicro is 1000 ns over the step: 10ns gives 100.
constexpr std::array<TimeStep, 4> STEPS{{{"1us", 1}, {"100ns", 10}, {"10ns", 100}, {"1ns", 1000}}};

}  // namespace

std::span<const TimeStep> TimeSteps() { return STEPS; }

std::optional<TimeStep> TimeStepNamed(std::string_view name) {
  for (const TimeStep& step : STEPS)
    if (step.name == name) return step;
  return std::nullopt;
}

}  // namespace check
