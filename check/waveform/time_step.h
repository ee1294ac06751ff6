#pragma once
// The time step of a waveform file: how many steps a microsecond of the
// transcript makes. Viewers that sample a file turn every step into a
// sample, so the coarsest step that still draws the bits well is the
// default.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace check {

struct TimeStep {
  std::string_view name;  // as the command line and the file's header say it: "1us"
  std::int64_t perMicro;  // steps in one microsecond

  std::int64_t PerSecond() const { return perMicro * 1'000'000; }
};

// The steps offered, coarsest (the default) first.
std::span<const TimeStep> TimeSteps();

// The step of that name; nullopt for none offered.
std::optional<TimeStep> TimeStepNamed(std::string_view name);

}  // namespace check
