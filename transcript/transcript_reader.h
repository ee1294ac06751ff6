#pragma once
// Reads a wire transcript one event at a time, from a text in memory or an
// open file, by the rules of ParseTranscript (which is a loop over it): the
// header first, then each event as its line stands, folded looks as they
// are, with the number of the line it came from, and the same errors at the
// same lines. Only the line being read is held, so a transcript of any
// length reads in memory that does not grow with it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "transcript/transcript_event.h"
#include "transcript/transcript_text.h"

namespace transcript {

// The longest line read; a longer one is no transcript's. The writers put at
// most MAX_EVENT_BYTES bytes in one event, some 200 KiB of text, so a line is
// held whole while it is read and a transcript of any length reads in a few
// MiB.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 20;

class TranscriptReader {
 public:
  // Reads the text, which must outlive the reader.
  explicit TranscriptReader(std::string_view text);
  // Reads the file from where it stands, at most limit bytes of it; the
  // file stays the caller's to close. A read that fails ends the text there.
  explicit TranscriptReader(std::FILE* file,
                            std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
  TranscriptReader(const TranscriptReader&) = delete;
  TranscriptReader& operator=(const TranscriptReader&) = delete;

  // Reads up to and with the header, the first line that is no comment.
  // False when the text is no transcript (Error() says where and why).
  // Called once, before Next.
  bool Begin();
  const Header& TheHeader() const { return header; }

  // Reads the next event into Current(). False at the end of the transcript,
  // or at a line that is no event (then Error() says which and why).
  bool Next();
  const Event& Current() const { return event; }
  Event& Current() { return event; }
  // The line of the current event, from 1.
  std::size_t CurrentLine() const { return lineNumber; }
  // The events read so far: the current one's index is one less.
  std::size_t EventsRead() const { return eventsRead; }

  const std::optional<TranscriptError>& Error() const { return error; }
  // The bytes of the text read so far (all of it once Next is false
  // without an error).
  std::uint64_t BytesRead() const { return bytesRead; }

 private:
  // The next line without its line break; whole when a line break ended
  // it. False at the end of the text or at a line too long (error set).
  bool NextLine(std::string_view& line, bool& whole);
  // The next line that is no comment or empty one.
  bool NextContentLine(std::string_view& line, bool& whole);
  bool Refill();

  std::string_view text;  // the text in memory, or what the file gave last
  std::FILE* file = nullptr;
  std::uint64_t fileBytesLeft = 0;
  std::string chunk;    // the file's bytes read last
  std::string pending;  // a line of the file begun in an earlier chunk
  std::size_t at = 0;   // into text

  Header header;
  Event event;
  std::size_t lineNumber = 0;
  std::size_t eventsRead = 0;
  std::int64_t previousMicros = 0;  // kept apart: a caller may move the event away
  std::uint64_t bytesRead = 0;
  bool ended = false;
  std::optional<TranscriptError> error;
};

}  // namespace transcript
