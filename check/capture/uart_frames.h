#pragma once
// The frames a UART decoder found on the two TX lines of a capture: what
// sigrok-cli's UART decoder prints with --protocol-decoder-samplenum and the
// annotations rx-data, rx-warnings and rx-break ("109-179 uart-1: 7F",
// "678-687 uart-2: Frame error", "1000-1300 uart-1: Break condition"), read
// into frames with their times. Pure: text in, as it comes, and frames out;
// what is held is some 24 bytes an annotation.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One instance of the decoder in a run of sigrok-cli: the line and rate it
// read. The first instance is named uart-1 in the output, the next uart-2.
struct DecoderInstance {
  Line line = Line::Host;
  unsigned rate = 0;
};

// Reads the decoder's output handed in pieces, split anywhere.
// samplesPerSecond (above 0) turns sample numbers into microseconds. Lines
// that are no annotation of these instances are left out.
class DecoderOutputReader {
 public:
  DecoderOutputReader(std::span<const DecoderInstance> instances, double samplesPerSecond);

  void Feed(std::string_view piece);
  // After the last piece: the frames of each instance, in the order they began.
  std::vector<Frame> Finish();
  // Why the output cannot be read: a line whose samples are past what a
  // transcript's times hold ("line N: ..."); nullopt while it can.
  const std::optional<std::string>& Problem() const { return problem; }

 private:
  // What an annotation says, without its text.
  struct Annotation {
    std::int64_t start = 0;  // samples
    std::int64_t end = 0;
    enum class Kind : std::uint8_t { Byte, FrameError, Break } kind = Kind::Byte;
    std::uint8_t value = 0;
  };
  void Line(std::string_view line);
  void AddFramesOf(std::vector<Annotation> annotations, const DecoderInstance& instance,
                   std::vector<Frame>& frames) const;

  std::vector<DecoderInstance> instances;
  double samplesPerSecond;
  std::vector<std::vector<Annotation>> byInstance;
  std::string partialLine;    // a line the last piece ended in
  bool skippingLine = false;  // the rest of a line too long to be an annotation
  std::size_t lineNumber = 0;
  std::optional<std::string> problem;
};

// The same of a whole text.
std::vector<Frame> FramesOfDecoderOutput(std::string_view output,
                                         std::span<const DecoderInstance> instances,
                                         double samplesPerSecond);

}  // namespace check::capture
