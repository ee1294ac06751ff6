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

// The longest line an annotation takes: two sample numbers, a name and a
// word or two. A longer one is none, and is not held.
constexpr std::size_t MAX_ANNOTATION_LINE = 256;

// Microseconds a transcript's times hold with room to spare.
constexpr double MAX_MICROS = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 4);

// An annotation's line read: which instance (from 0), its samples, its text.
struct AnnotationLine {
  std::size_t instance = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string_view text;
};

// "START-END uart-N: TEXT"
std::optional<AnnotationLine> ReadAnnotation(std::string_view line) {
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
  if (!instance || *instance < 1) return std::nullopt;
  return AnnotationLine{static_cast<std::size_t>(*instance - 1), *start, *end,
                        line.substr(colon + 2)};
}

}  // namespace

// The frames of one instance, its annotations in the order they began.
void DecoderOutputReader::AddFramesOf(std::vector<Annotation> annotations,
                                      const DecoderInstance& instance,
                                      std::vector<Frame>& frames) const {
  std::stable_sort(annotations.begin(), annotations.end(),
                   [](const Annotation& a, const Annotation& b) { return a.start < b.start; });
  const double bitSamples = samplesPerSecond / instance.rate;
  // Read lines' samples are within what a transcript's times hold; a start
  // bit begun before the capture's first sample counts from it.
  const auto micros = [&](double sample) {
    return std::max<std::int64_t>(0, std::llround(sample * 1e6 / samplesPerSecond));
  };
  // A break's low line also reads as a frame of 00 with a wrong stop bit:
  // the break stands for it. The breaks in the order they began, each with
  // the latest end of those up to it, so that a look is a search.
  std::vector<std::pair<std::int64_t, std::int64_t>> breaks;
  for (const Annotation& annotation : annotations) {
    if (annotation.kind != Annotation::Kind::Break) continue;
    const std::int64_t latestEnd =
        breaks.empty() ? annotation.end : std::max(breaks.back().second, annotation.end);
    breaks.emplace_back(annotation.start, latestEnd);
  }
  const auto inBreak = [&](std::int64_t sample) {
    const auto after =
        std::upper_bound(breaks.begin(), breaks.end(), sample,
                         [](std::int64_t at, const std::pair<std::int64_t, std::int64_t>& span) {
                           return at < span.first;
                         });
    return after != breaks.begin() && (after - 1)->second >= sample;
  };
  constexpr std::size_t NO_FRAME = std::numeric_limits<std::size_t>::max();
  std::size_t lastData = NO_FRAME;  // index in frames of this instance's last byte
  double lastDataEnd = 0;           // the sample its data bits ended at
  for (const Annotation& annotation : annotations) {
    Frame frame;
    frame.line = instance.line;
    frame.rate = instance.rate;
    if (annotation.kind == Annotation::Kind::Break) {
      frame.kind = FrameKind::Break;
      frame.startMicros = micros(static_cast<double>(annotation.start));
      frame.endMicros = micros(static_cast<double>(annotation.end));
      frames.push_back(frame);
      lastData = NO_FRAME;
      continue;
    }
    if (inBreak(annotation.start)) continue;
    if (annotation.kind == Annotation::Kind::Byte) {
      // The data bits' span: the start bit before it, the stop bit after.
      frame.value = annotation.value;
      frame.startMicros = micros(static_cast<double>(annotation.start) - bitSamples);
      frame.endMicros = micros(static_cast<double>(annotation.end) + bitSamples);
      lastData = frames.size();
      lastDataEnd = static_cast<double>(annotation.end);
      frames.push_back(frame);
      continue;
    }
    // A wrong stop bit is told at the end of its byte's data bits; any
    // other frame error is a start bit that did not stay low.
    if (lastData != NO_FRAME && static_cast<double>(annotation.start) <= lastDataEnd + bitSamples) {
      frames[lastData].kind = FrameKind::FramingError;
      lastData = NO_FRAME;
      continue;
    }
    frame.kind = FrameKind::FramingError;
    frame.startMicros = micros(static_cast<double>(annotation.start));
    frame.endMicros = micros(static_cast<double>(annotation.end));
    frames.push_back(frame);
    lastData = NO_FRAME;
  }
}

DecoderOutputReader::DecoderOutputReader(std::span<const DecoderInstance> instances,
                                         double samplesPerSecond)
    : instances(instances.begin(), instances.end()),
      samplesPerSecond(samplesPerSecond),
      byInstance(instances.size()) {}

void DecoderOutputReader::Feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    piece = end == std::string_view::npos ? std::string_view() : piece.substr(end + 1);
    if (!skippingLine) {
      if (partialLine.size() + part.size() > MAX_ANNOTATION_LINE) {
        skippingLine = true;
        partialLine.clear();
      } else if (end == std::string_view::npos) {
        partialLine += part;
      } else if (partialLine.empty()) {
        Line(part);
      } else {
        partialLine += part;
        Line(partialLine);
        partialLine.clear();
      }
    }
    if (end != std::string_view::npos && skippingLine) {
      skippingLine = false;
      ++lineNumber;
    }
  }
}

void DecoderOutputReader::Line(std::string_view line) {
  ++lineNumber;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::optional<AnnotationLine> read = ReadAnnotation(line);
  if (!read || read->instance >= instances.size() || problem) return;
  for (const std::int64_t sample : {read->start, read->end}) {
    if (static_cast<double>(sample) * 1e6 / samplesPerSecond > MAX_MICROS) {
      problem = "line " + std::to_string(lineNumber) + ": sample " + std::to_string(sample) +
                " is past what a transcript's microseconds hold";
      return;
    }
  }
  Annotation annotation{read->start, read->end};
  if (read->text == BREAK_CONDITION) {
    annotation.kind = Annotation::Kind::Break;
  } else if (read->text == FRAME_ERROR) {
    annotation.kind = Annotation::Kind::FrameError;
  } else if (const std::optional<std::uint8_t> byte = platform::HexByte(read->text)) {
    annotation.value = *byte;
  } else {
    return;
  }
  byInstance[read->instance].push_back(annotation);
}

std::vector<Frame> DecoderOutputReader::Finish() {
  if (!partialLine.empty() && !skippingLine) Line(partialLine);
  partialLine.clear();
  std::vector<Frame> frames;
  std::size_t annotations = 0;
  for (const std::vector<Annotation>& of : byInstance) annotations += of.size();
  frames.reserve(annotations);  // at most a frame each, without a copy as it grows
  for (std::size_t i = 0; i < instances.size(); ++i) {
    AddFramesOf(std::move(byInstance[i]), instances[i], frames);
    byInstance[i] = {};
  }
  std::stable_sort(frames.begin(), frames.end(),
                   [](const Frame& a, const Frame& b) { return a.startMicros < b.startMicros; });
  return frames;
}

std::vector<Frame> FramesOfDecoderOutput(std::string_view output,
                                         std::span<const DecoderInstance> instances,
                                         double samplesPerSecond) {
  DecoderOutputReader reader(instances, samplesPerSecond);
  reader.Feed(output);
  return reader.Finish();
}

}  // namespace check::capture
