#pragma once
// The frames a UART decoder found on the two TX lines of a capture: what
// sigrok-cli's UART decoder prints with --protocol-decoder-samplenum and the
// annotations rx-data, rx-warnings and rx-break ("109-179 uart-1: 7F",
// "678-687 uart-2: Frame error", "1000-1300 uart-1: Break condition"), read
// into frames with their times. Pure: text in, as it comes, and frames out;
// what is held is some 5 bytes an annotation.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/capture/frame_store.h"

namespace check::capture {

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
  FrameStore FinishStored();
  // The same as a vector, for a short output.
  std::vector<Frame> Finish() { return FramesIn(FinishStored()); }
  // Why the output cannot be read: a line whose samples are past what a
  // transcript's times hold ("line N: ..."); nullopt while it can.
  const std::optional<std::string>& Problem() const { return problem; }

 private:
  void Line(std::string_view line);
  void AddFramesOf(const FrameStore& annotations, const DecoderInstance& instance,
                   FrameStore& frames) const;

  std::vector<DecoderInstance> instances;
  double samplesPerSecond;
  // What each instance's annotations say, without their text: as frames
  // in samples, a byte clean, a frame error a framing error without value.
  std::vector<FrameStore> byInstance;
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
