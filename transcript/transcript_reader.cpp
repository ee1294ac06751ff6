#include "transcript/transcript_reader.h"

#include <algorithm>

namespace transcript {

namespace {

// What a file is read by at a time.
constexpr std::size_t CHUNK_BYTES = 256 * 1024;

}  // namespace

TranscriptReader::TranscriptReader(std::string_view text) : text(text) {}

TranscriptReader::TranscriptReader(std::FILE* file, std::uint64_t limit)
    : file(file), fileBytesLeft(limit) {}

bool TranscriptReader::Refill() {
  if (file == nullptr || fileBytesLeft == 0) return false;
  chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_BYTES, fileBytesLeft)));
  const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
  chunk.resize(got);
  fileBytesLeft -= got;
  if (got == 0) fileBytesLeft = 0;
  text = chunk;
  at = 0;
  return got > 0;
}

bool TranscriptReader::NextLine(std::string_view& line, bool& whole) {
  pending.clear();
  for (;;) {
    if (at >= text.size() && !Refill()) {
      // The text ends: a last line without its line break, if any.
      if (pending.empty()) return false;
      ++lineNumber;
      line = pending;
      whole = false;
      return true;
    }
    const std::size_t end = text.find('\n', at);
    const std::size_t length = (end == std::string_view::npos ? text.size() : end) - at;
    if (pending.size() + length > MAX_LINE_BYTES) {
      ++lineNumber;
      error = TranscriptError{
          lineNumber, "a line longer than " + std::to_string(MAX_LINE_BYTES >> 20) + " MiB"};
      return false;
    }
    const std::string_view piece = text.substr(at, length);
    bytesRead += length;
    if (end == std::string_view::npos) {
      // Only a file's chunk ends before the text does: the line goes on in
      // the next one.
      pending += piece;
      at = text.size();
      continue;
    }
    ++bytesRead;  // the line break
    at = end + 1;
    ++lineNumber;
    whole = true;
    if (pending.empty()) {
      line = piece;
    } else {
      pending += piece;
      line = pending;
    }
    return true;
  }
}

bool TranscriptReader::NextContentLine(std::string_view& line, bool& whole) {
  while (NextLine(line, whole)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') return true;
  }
  return false;
}

bool TranscriptReader::Begin() {
  std::string_view line;
  bool whole = false;
  if (!NextContentLine(line, whole)) {
    if (!error) error = TranscriptError{lineNumber == 0 ? 1 : lineNumber, "an empty transcript"};
    return false;
  }
  auto read = ReadHeader(line);
  if (auto* problem = std::get_if<std::string>(&read)) {
    error = TranscriptError{lineNumber, *problem};
    return false;
  }
  header = std::get<Header>(std::move(read));
  return true;
}

bool TranscriptReader::Next() {
  if (ended || error) return false;
  std::string_view line;
  bool whole = false;
  if (!NextContentLine(line, whole)) {
    ended = true;
    return false;
  }
  // Read into the event in place: its storage serves every line.
  std::string problem;
  if (!ReadEventInto(line, event, problem)) {
    ended = true;
    if (whole) error = TranscriptError{lineNumber, problem};
    // else the writer was cut short in mid-line: the transcript ends before it.
    return false;
  }
  // The writers' clocks never go back: a time that does is an edited or
  // damaged file, and would read as a negative duration.
  const std::int64_t micros = event.micros;
  if (eventsRead > 0 && micros < previousMicros) {
    error = TranscriptError{lineNumber, "time " + std::to_string(micros) + " is before " +
                                            std::to_string(previousMicros) +
                                            ", the time of the event before"};
    return false;
  }
  previousMicros = micros;
  ++eventsRead;
  return true;
}

}  // namespace transcript
