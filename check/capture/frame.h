#pragma once
// A frame read off one of the two TX lines of a capture.

#include <cstdint>
#include <optional>

namespace check::capture {

enum class Line : std::uint8_t { Host, Board };

enum class FrameKind : std::uint8_t {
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

}  // namespace check::capture
