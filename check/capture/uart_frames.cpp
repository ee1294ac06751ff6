/*
 * Turns the decoder's printed annotations into timed frames. FramesOfDecoderOutput cuts the text
 * into lines, has ReadAnnotation parse each one and gathers the results by decoder instance.
 * AddFramesOf then builds the frames of one instance at a time, because a frame error is matched
 * to the last byte of the same instance. The lists are finally sorted together by start time.
 */
#include "check/capture/uart_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/number_text.h"

namespace check::capture {

namespace {

constexpr std::string_view FRAME_ERROR = "Frame error";
constexpr std::string_view BREAK_CONDITION = "Break condition";
constexpr std::string_view INSTANCE_PREFIX = "uart-";

struct Annotation {
  std::size_t instance = 0;  // from 0
  std::int64_t start = 0;    // samples
  std::int64_t end = 0;
  std::string_view text;
};

// "START-END uart-N: TEXT"
std::optional<Annotation> ReadAnnotation(std::string_view line) {
  // The first dash is the range's, not the one in the instance name: "109-179 uart-1: 7F" has its
  // dash at 3, space at 7 and colon at 14. Marks that are absent or in another order make the line
  // no annotation.
  const std::size_t dash = line.find('-');
  const std::size_t space = line.find(' ');
  const std::size_t colon = line.find(": ");
  if (dash == std::string_view::npos || space == std::string_view::npos || dash > space ||
      colon == std::string_view::npos || colon < space)
    return std::nullopt;
  const std::optional<std::int64_t> start = platform::DecimalNumber(line.substr(0, dash));
  const std::optional<std::int64_t> end =
      platform::DecimalNumber(line.substr(dash + 1, space - dash - 1));
  const std::string_view name = line.substr(space + 1, colon - space - 1);
  if (!start || !end || !name.starts_with(INSTANCE_PREFIX)) return std::nullopt;
  const std::optional<std::int64_t> instance =
      platform::DecimalNumber(name.substr(INSTANCE_PREFIX.size()));
  // The output counts instances from 1 and the index from 0, so 0 is refused before the cast could
  // wrap it to a huge index. The upper bound is checked by FramesOfDecoderOutput.
  if (!instance || *instance < 1) return std::nullopt;
  return Annotation{static_cast<std::size_t>(*instance - 1), *start, *end, line.substr(colon + 2)};
}

// The frames of one instance, its annotations in the order they began.
void AddFramesOf(std::vector<Annotation> annotations, const DecoderInstance& instance,
                 double samplesPerSecond, std::vector<Frame>& frames) {
  // A frame error is matched to the byte handled before it, so the loop below depends on this
  // order.
  std::stable_sort(annotations.begin(), annotations.end(),
                   [](const Annotation& a, const Annotation& b) { return a.start < b.start; });
  const double bitSamples = samplesPerSecond / instance.rate;
  const auto micros = [&](double sample) {
    return static_cast<std::int64_t>(std::llround(sample * 1e6 / samplesPerSecond));
  };
  // A break's low line also reads as a frame of 00 with a wrong stop bit:
  // the break stands for it.
  std::vector<std::pair<std::int64_t, std::int64_t>> breaks;
  // Collected before the main loop, so that a byte is dropped even when it sorts ahead of a break
  // with the same start.
  for (const Annotation& annotation : annotations) {
    if (annotation.text == BREAK_CONDITION) breaks.emplace_back(annotation.start, annotation.end);
  }
  const auto inBreak = [&](std::int64_t sample) {
    return std::any_of(breaks.begin(), breaks.end(), [&](const auto& span) {
      return sample >= span.first && sample <= span.second;
    });
  };
  constexpr std::size_t NO_FRAME = std::numeric_limits<std::size_t>::max();
  // An index rather than a pointer, since frames grows and may move its elements. It is cleared
  // whenever a later error must not be pinned on that byte.
  std::size_t lastData = NO_FRAME;  // index in frames of this instance's last byte
  double lastDataEnd = 0;           // the sample its data bits ended at
  for (const Annotation& annotation : annotations) {
    Frame frame;
    frame.line = instance.line;
    frame.rate = instance.rate;
    if (annotation.text == BREAK_CONDITION) {
      frame.kind = FrameKind::Break;
      frame.startMicros = micros(static_cast<double>(annotation.start));
      frame.endMicros = micros(static_cast<double>(annotation.end));
      frames.push_back(frame);
      lastData = NO_FRAME;
      continue;
    }
    if (inBreak(annotation.start)) continue;
    if (const std::optional<std::uint8_t> byte = platform::HexByte(annotation.text)) {
      // The data bits' span: the start bit before it, the stop bit after.
      frame.value = byte;
      // At 1,000,000 samples per second and 115200 baud a bit is 8.68 samples, so data bits from
      // 109 to 179 give a frame from 100 to 188 microseconds.
      frame.startMicros = micros(static_cast<double>(annotation.start) - bitSamples);
      frame.endMicros = micros(static_cast<double>(annotation.end) + bitSamples);
      lastData = frames.size();
      lastDataEnd = static_cast<double>(annotation.end);
      frames.push_back(frame);
      continue;
    }
    if (annotation.text != FRAME_ERROR) continue;
    // A wrong stop bit is told at the end of its byte's data bits; any
    // other frame error is a start bit that did not stay low.
    if (lastData != NO_FRAME && static_cast<double>(annotation.start) <= lastDataEnd + bitSamples) {
      frames[lastData].kind = FrameKind::FramingError;
      lastData = NO_FRAME;
      continue;
    }
    // The value stays empty here. CaptureEvents tests for that on a framing error but reads a
    // clean frame's value untested, so a frame without a value must not be left Clean.
    frame.kind = FrameKind::FramingError;
    frame.startMicros = micros(static_cast<double>(annotation.start));
    frame.endMicros = micros(static_cast<double>(annotation.end));
    frames.push_back(frame);
    lastData = NO_FRAME;
  }
}

}  // namespace

std::vector<Frame> FramesOfDecoderOutput(std::string_view output,
                                         std::span<const DecoderInstance> instances,
                                         double samplesPerSecond) {
  std::vector<std::vector<Annotation>> byInstance(instances.size());
  std::size_t at = 0;
  while (at < output.size()) {
    // Without a further line feed, find gives npos and min turns it into the end of the text, so
    // an unterminated last line is still read.
    const std::size_t end = std::min(output.find('\n', at), output.size());
    std::string_view line = output.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::optional<Annotation> annotation = ReadAnnotation(line);
    if (annotation && annotation->instance < instances.size())
      byInstance[annotation->instance].push_back(*annotation);
  }
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < instances.size(); ++i)
    AddFramesOf(std::move(byInstance[i]), instances[i], samplesPerSecond, frames);
  // Frames were added instance by instance. SyncPairsAt compares neighbours and CaptureEvents
  // merges by time, so both rely on this order.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const Frame& a, const Frame& b) { return a.startMicros < b.startMicros; });
  return frames;
}

}  // namespace check::capture
