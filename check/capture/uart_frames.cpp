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
void DecoderOutputReader::AddFramesOf(const FrameStore& annotations,
                                      const DecoderInstance& instance, FrameStore& frames) const {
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
  FrameStore::Reader reader(annotations);
  while (const std::optional<Frame> annotation = reader.Next()) {
    if (annotation->kind != FrameKind::Break) continue;
    const std::int64_t latestEnd = breaks.empty()
                                       ? annotation->endMicros
                                       : std::max(breaks.back().second, annotation->endMicros);
    breaks.emplace_back(annotation->startMicros, latestEnd);
  }
  const auto inBreak = [&](std::int64_t sample) {
    const auto after =
        std::upper_bound(breaks.begin(), breaks.end(), sample,
                         [](std::int64_t at, const std::pair<std::int64_t, std::int64_t>& span) {
                           return at < span.first;
                         });
    return after != breaks.begin() && (after - 1)->second >= sample;
  };
  // This instance's last byte, held until it is known whether a wrong stop
  // bit follows it, and the sample its data bits ended at.
  std::optional<Frame> lastData;
  double lastDataEnd = 0;
  const auto add = [&](const Frame& frame) {
    if (lastData) frames.Add(*lastData);
    lastData.reset();
    frames.Add(frame);
  };
  reader = FrameStore::Reader(annotations);
  while (const std::optional<Frame> annotation = reader.Next()) {
    const auto start = static_cast<double>(annotation->startMicros);
    const auto end = static_cast<double>(annotation->endMicros);
    Frame frame;
    frame.line = instance.line;
    frame.rate = instance.rate;
    if (annotation->kind == FrameKind::Break) {
      frame.kind = FrameKind::Break;
      frame.startMicros = micros(start);
      frame.endMicros = micros(end);
      add(frame);
      continue;
    }
    if (inBreak(annotation->startMicros)) continue;
    if (annotation->kind == FrameKind::Clean) {
      // The data bits' span: the start bit before it, the stop bit after.
      frame.value = annotation->value;
      frame.startMicros = micros(start - bitSamples);
      frame.endMicros = micros(end + bitSamples);
      if (lastData) frames.Add(*lastData);
      lastData = frame;
      lastDataEnd = end;
      continue;
    }
    // A wrong stop bit is told at the end of its byte's data bits; any
    // other frame error is a start bit that did not stay low.
    if (lastData && start <= lastDataEnd + bitSamples) {
      lastData->kind = FrameKind::FramingError;
      frames.Add(*lastData);
      lastData.reset();
      continue;
    }
    frame.kind = FrameKind::FramingError;
    frame.startMicros = micros(start);
    frame.endMicros = micros(end);
    add(frame);
  }
  if (lastData) frames.Add(*lastData);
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
  Frame annotation;
  annotation.startMicros = read->start;
  annotation.endMicros = read->end;
  if (read->text == BREAK_CONDITION) {
    annotation.kind = FrameKind::Break;
  } else if (read->text == FRAME_ERROR) {
    annotation.kind = FrameKind::FramingError;
  } else if (const std::optional<std::uint8_t> byte = platform::HexByte(read->text)) {
    annotation.value = *byte;
  } else {
    return;
  }
  byInstance[read->instance].Add(annotation);
}

FrameStore DecoderOutputReader::FinishStored() {
  if (!partialLine.empty() && !skippingLine) Line(partialLine);
  partialLine.clear();
  FrameStore frames;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    AddFramesOf(byInstance[i], instances[i], frames);
    byInstance[i] = {};
  }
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
