#pragma once
// The frames a UART decoder found on the two TX lines of a capture: what
// sigrok-cli's UART decoder prints with --protocol-decoder-samplenum and the
// annotations rx-data, rx-warnings and rx-break ("109-179 uart-1: 7F",
// "678-687 uart-2: Frame error", "1000-1300 uart-1: Break condition"), read
// into frames with their times. Pure: text in, frames out.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace check::capture {

enum class Line { Host, Board };

enum class FrameKind {
  Clean,         // a byte with its start and stop bit as they should be
  FramingError,  // a wrong stop bit (value: the byte read) or start bit (no value)
  Break,         // the line held low longer than a frame
};

struct Frame {
  Line line = Line::Host;
  unsigned rate = 0;             // the rate it was read at, in baud
  std::int64_t startMicros = 0;  // the start bit's falling edge, from the capture's start
  std::int64_t endMicros = 0;    // the end of its stop bit (a break: of the low line)
  std::optional<std::uint8_t> value;
  FrameKind kind = FrameKind::Clean;

  bool operator==(const Frame&) const = default;
};

// One instance of the decoder in a run of sigrok-cli: the line and rate it
// read. The first instance is named uart-1 in the output, the next uart-2.
struct DecoderInstance {
  Line line = Line::Host;
  unsigned rate = 0;
};

// The frames of each instance, in the order they began. samplesPerSecond
// (above 0) turns sample numbers into microseconds. Lines that are no
// annotation of these instances are left out.
std::vector<Frame> FramesOfDecoderOutput(std::string_view output,
                                         std::span<const DecoderInstance> instances,
                                         double samplesPerSecond);

}  // namespace check::capture
